#pragma once

namespace ufw {

// Where the results of an opened file go.
enum class DestinationChoice {
    // As the preferences say: a granted folder, or the folder chooser.
    usual,
    // "Decrypt Here": next to the encrypted file, without asking, when its folder
    // is writable (otherwise the chooser, saying why).
    nextToTheFile,
};

} // namespace ufw

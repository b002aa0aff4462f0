#pragma once

#include <string>

namespace ufw {

// What becomes of the encrypted file once its contents are safely in place.
enum class AfterSuccess {
    keep,
    remove,
    moveToTrash,
};

// One decryption as the front end asks for it: the tray fills it from its
// settings, the command line from its options.
struct JobRequest {
    std::string source; // the .fogwound file
    std::string destination; // the folder the result goes into
    AfterSuccess afterSuccess = AfterSuccess::keep;
    unsigned writerCount = 0; // threads that write the extracted items; 0: defaultWriterCount()
};

} // namespace ufw

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ufw {

// The destination's file system refused an item of the archive: it is full, or
// it cannot hold the item as the archive has it (a name too long for it, a
// character or a kind of item it does not take, an I/O error). Neither the
// password's nor the archive's fault, so not reported as either.
struct ItemWriteFailure {
    int error = 0; // errno of the refusing call
    std::string entryName; // the entry's name, made printable

    [[nodiscard]] bool isOutOfSpace() const;
    // The system's own text for the error ("File name too long").
    [[nodiscard]] std::string reason() const;
};

// The failure, when `error` (from writing the entry at `path`) is one of the
// destination's refusals; none for the rest (a folder replaced under the
// writer, a refused path, a failure of no system call).
[[nodiscard]] std::optional<ItemWriteFailure> destinationRefusalOf(int error, std::string_view path);

} // namespace ufw

#include "ItemWriteFailure.h"

#include "TerminalEscaping.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace ufw {
namespace {

// What a file system answers when it cannot hold an item: no room, a name or a
// size beyond its limits, a name or a kind of item it does not take (FAT and
// NTFS refuse some characters with EINVAL, links with EPERM), a read-only or a
// failing medium. Also no descriptor left to create the item with: the writers
// fit themselves to the process's limit, but the entry loop needs a few itself.
constexpr std::array kDestinationRefusals
    = { ENOSPC, EDQUOT, ENAMETOOLONG, EINVAL, EILSEQ, EFBIG, EMLINK, EPERM, EOPNOTSUPP, EROFS, EIO, EMFILE, ENFILE };

} // namespace

bool ItemWriteFailure::isOutOfSpace() const
{
    return error == ENOSPC || error == EDQUOT;
}

std::string ItemWriteFailure::reason() const
{
    return std::strerror(error);
}

std::optional<ItemWriteFailure> destinationRefusalOf(int error, std::string_view path)
{
    for (const int refusal : kDestinationRefusals) {
        if (error == refusal) {
            return ItemWriteFailure { error, escapedForTerminal(path) };
        }
    }
    return std::nullopt;
}

} // namespace ufw

#pragma once

#include "ArchiveLister.h"
#include "Command.h"

#include <string>

namespace ufw::cli {

// unfogwinder-cli list [options] FILE.fogwound
// Shows what an archive holds without extracting anything: the whole file is
// decrypted and checked as a decryption would, but only the entry headers are
// read. Entries a decryption would refuse are marked.
class ListCommand final : public Command {
public:
    [[nodiscard]] std::string name() const override { return "list"; }
    [[nodiscard]] std::string summary() const override;
    [[nodiscard]] std::string usage() const override;
    [[nodiscard]] int execute(const std::vector<std::string>& arguments, CommandIo& io) override;

    // One line of the listing, without its line feed: the name, or with `longForm`
    // the columns of `tar -tv` (mode, owner/group, size, modification time in
    // local time, name, link target). Names are printed with control bytes escaped.
    [[nodiscard]] static std::string lineOf(const ArchiveListingEntry& entry, bool longForm);
};

} // namespace ufw::cli

#pragma once

#include <string>

namespace ufw {

// A granted folder as handed to the job: its absolute path. (Access to it needs
// no grant of its own here: the folder's permissions decide.)
class FolderUrl {
public:
    explicit FolderUrl(std::string path)
        : _path(std::move(path))
    { }

    [[nodiscard]] const std::string& path() const { return _path; }

    friend bool operator==(const FolderUrl&, const FolderUrl&) = default;

private:
    std::string _path;
};

} // namespace ufw

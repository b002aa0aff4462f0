#pragma once

#include <string>

namespace ufw {

// A granted folder as handed to the job: its absolute path plus the access calls
// that bracket a job's use of it. Access needs no grant on this platform, so
// starting always succeeds and stopping does nothing; callers still pair them.
class FolderUrl {
public:
    explicit FolderUrl(std::string path)
        : _path(std::move(path))
    { }

    [[nodiscard]] const std::string& path() const { return _path; }

    [[nodiscard]] bool startAccessingSecurityScopedResource() const { return true; }
    void stopAccessingSecurityScopedResource() const { }

    friend bool operator==(const FolderUrl&, const FolderUrl&) = default;

private:
    std::string _path;
};

} // namespace ufw

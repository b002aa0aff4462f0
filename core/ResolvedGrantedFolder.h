#pragma once

#include "FolderUrl.h"

#include <optional>
#include <string>

namespace ufw {

// One resolved granted folder: the folder (absent when its bookmark did not
// resolve), its current path (or the path stored with the record when it did
// not resolve) and whether it resolved.
class ResolvedGrantedFolder {
public:
    ResolvedGrantedFolder(std::optional<FolderUrl> url, std::string path, bool resolved)
        : _url(std::move(url))
        , _path(std::move(path))
        , _resolved(resolved)
    { }

    [[nodiscard]] const std::optional<FolderUrl>& url() const { return _url; }
    [[nodiscard]] const std::string& path() const { return _path; }
    [[nodiscard]] bool resolved() const { return _resolved; }

    friend bool operator==(const ResolvedGrantedFolder&, const ResolvedGrantedFolder&) = default;

private:
    std::optional<FolderUrl> _url;
    std::string _path;
    bool _resolved;
};

} // namespace ufw

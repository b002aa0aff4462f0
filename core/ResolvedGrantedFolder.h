#pragma once

#include "FolderUrl.h"

#include <optional>
#include <string>

namespace ufw {

// One resolved granted folder: the folder (absent when its bookmark did not
// resolve), its current path (or the path stored with the record when it did
// not resolve) and whether it resolved.
class UrlAndStringAndBoolean {
public:
    UrlAndStringAndBoolean(std::optional<FolderUrl> url, std::string string, bool boolean)
        : _url(std::move(url))
        , _string(std::move(string))
        , _boolean(boolean)
    { }

    [[nodiscard]] const std::optional<FolderUrl>& url() const { return _url; }
    [[nodiscard]] const std::string& string() const { return _string; }
    [[nodiscard]] bool boolean() const { return _boolean; }

    friend bool operator==(const UrlAndStringAndBoolean&, const UrlAndStringAndBoolean&) = default;

private:
    std::optional<FolderUrl> _url;
    std::string _string;
    bool _boolean;
};

} // namespace ufw

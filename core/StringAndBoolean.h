#pragma once

#include <string>

namespace ufw {

// A granted folder's path and whether its bookmark resolved (the preferences
// window's folder rows).
class StringAndBoolean {
public:
    StringAndBoolean(std::string string, bool boolean)
        : _string(std::move(string))
        , _boolean(boolean)
    { }

    [[nodiscard]] const std::string& string() const { return _string; }
    [[nodiscard]] bool boolean() const { return _boolean; }

    friend bool operator==(const StringAndBoolean&, const StringAndBoolean&) = default;

private:
    std::string _string;
    bool _boolean;
};

} // namespace ufw

#pragma once

#include <optional>
#include <string>

namespace ufw::test {

// Sets (or, with no value, removes) an environment variable for the life of the
// object, then puts back whatever was there before.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value);
    // A null `value` removes the variable.
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string _name;
    std::optional<std::string> _previous;
};

} // namespace ufw::test

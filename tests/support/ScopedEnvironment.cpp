/*
 * Changes one environment variable and restores it on destruction, where an empty optional stands
 * for "not set" both ways.
 */
#include "ScopedEnvironment.h"

#include <cstdlib>

namespace ufw::test {

namespace {

void assign(const std::string& name, const std::optional<std::string>& value)
{
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

} // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const std::optional<std::string>& value)
    : _name(name)
{
    // The old value is copied before assign() runs, since setenv may invalidate the pointer from
    // getenv.
    if (const char* previous = std::getenv(name)) {
        _previous = previous;
    }
    assign(_name, value);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value)
    : ScopedEnvironment(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt)
{ }

ScopedEnvironment::~ScopedEnvironment()
{
    assign(_name, _previous);
}

} // namespace ufw::test

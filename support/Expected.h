#pragma once

// A value or the reason there is none, in the shape of C++23's std::expected
// (the same member names), which g++ 12 does not ship. Only what this code base
// uses: construction from a value or an Unexpected, the checks and the accessors.

#include "InternalInconsistency.h"

#include <optional>
#include <utility>
#include <variant>

namespace ufw {

template <typename E> class Unexpected {
public:
    explicit Unexpected(E error)
        : _error(std::move(error))
    { }
    [[nodiscard]] E& error() & { return _error; }
    [[nodiscard]] E&& error() && { return std::move(_error); }

private:
    E _error;
};

template <typename T, typename E> class [[nodiscard]] Expected {
public:
    Expected(T value)
        : _state(std::in_place_index<0>, std::move(value))
    { }
    template <typename F>
    Expected(Unexpected<F> error)
        : _state(std::in_place_index<1>, std::move(error).error())
    { }

    [[nodiscard]] bool has_value() const { return _state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    [[nodiscard]] T& value() &
    {
        UFW_CHECK(has_value(), "value expected");
        return std::get<0>(_state);
    }
    [[nodiscard]] const T& value() const&
    {
        UFW_CHECK(has_value(), "value expected");
        return std::get<0>(_state);
    }
    [[nodiscard]] T&& value() &&
    {
        UFW_CHECK(has_value(), "value expected");
        return std::get<0>(std::move(_state));
    }
    [[nodiscard]] const E& error() const&
    {
        UFW_CHECK(!has_value(), "error expected");
        return std::get<1>(_state);
    }
    [[nodiscard]] E&& error() &&
    {
        UFW_CHECK(!has_value(), "error expected");
        return std::get<1>(std::move(_state));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> _state;
};

// Success without a value, or the reason for the failure.
template <typename E> class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <typename F>
    Expected(Unexpected<F> error)
        : _error(std::in_place, std::move(error).error())
    { }

    [[nodiscard]] bool has_value() const { return !_error.has_value(); }
    explicit operator bool() const { return has_value(); }
    [[nodiscard]] const E& error() const&
    {
        UFW_CHECK(!has_value(), "error expected");
        return *_error;
    }
    [[nodiscard]] E&& error() &&
    {
        UFW_CHECK(!has_value(), "error expected");
        return std::move(*_error);
    }

private:
    std::optional<E> _error;
};

} // namespace ufw

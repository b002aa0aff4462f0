#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

namespace ufw {

// Wipes memory before giving it back, so passwords, keys and IVs do not linger
// in freed heap blocks (also on reallocation).
void cleanseMemory(void* data, std::size_t length);

template <typename T> struct CleansingAllocator {
    using value_type = T;
    CleansingAllocator() noexcept = default;
    template <typename U> CleansingAllocator(const CleansingAllocator<U>&) noexcept { }

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        cleanseMemory(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <typename U> bool operator==(const CleansingAllocator<U>&) const noexcept { return true; }
};

// Secret bytes: a password (UTF-8), a key or an IV.
using SecureBytes = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;

[[nodiscard]] inline SecureBytes secureBytesFrom(std::string_view text)
{
    return SecureBytes(text.begin(), text.end());
}

} // namespace ufw

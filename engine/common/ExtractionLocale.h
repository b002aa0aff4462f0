#pragma once

#include <string>

namespace ufw {

// A UTF-8 locale for the calling thread while it lives, so that libarchive
// converts entry names the same way on every system. The process's locale (and
// so a running GUI) is left alone; the thread's previous locale comes back on
// destruction.
class ExtractionLocale {
public:
    // Tried in this order: not every system has en_US.UTF-8, every glibc has C.UTF-8.
    static constexpr const char* kPreferredLocaleNames[] = { "en_US.UTF-8", "C.UTF-8" };

    // Throws std::bad_alloc when no locale could be loaded for want of memory.
    ExtractionLocale();
    ~ExtractionLocale();
    ExtractionLocale(const ExtractionLocale&) = delete;
    ExtractionLocale& operator=(const ExtractionLocale&) = delete;

    // False when none of the locales exists (then nothing was changed).
    [[nodiscard]] bool isActive() const { return _locale != nullptr; }
    // The name of the locale in use, empty when none.
    [[nodiscard]] const std::string& name() const { return _name; }

private:
    void* _locale = nullptr; // locale_t of the thread while active
    void* _previousLocale = nullptr; // locale_t to restore
    std::string _name;
};

} // namespace ufw

/*
 * Switches the calling thread to the first preferred locale that loads, and back on destruction,
 * which must therefore happen on the same thread.
 */
#include "ExtractionLocale.h"

#include <clocale>
#include <locale.h>

#include <cerrno>
#include <new>

namespace ufw {

ExtractionLocale::ExtractionLocale()
{
    bool outOfMemory = false;
    for (const char* name : kPreferredLocaleNames) {
        locale_t candidate = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
        if (candidate == static_cast<locale_t>(nullptr)) {
            // Only remembered for now, as the next name may still load.
            outOfMemory = outOfMemory || errno == ENOMEM;
            continue;
        }
        locale_t previous = uselocale(candidate);
        if (previous == static_cast<locale_t>(nullptr)) {
            freelocale(candidate);
            continue;
        }
        _locale = candidate;
        _previousLocale = previous;
        _name = name;
        return;
    }
    if (outOfMemory) {
        throw std::bad_alloc(); // a locale that exists, and no memory to load it
    }
}

ExtractionLocale::~ExtractionLocale()
{
    if (_locale != nullptr) {
        // The thread must leave the locale before it is freed; freeing one in use is undefined.
        uselocale(static_cast<locale_t>(_previousLocale));
        freelocale(static_cast<locale_t>(_locale));
    }
}

} // namespace ufw

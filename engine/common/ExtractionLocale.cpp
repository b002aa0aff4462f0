#include "ExtractionLocale.h"

#include <clocale>
#include <locale.h>

namespace ufw {

ExtractionLocale::ExtractionLocale()
{
    for (const char* name : kPreferredLocaleNames) {
        locale_t candidate = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
        if (candidate == static_cast<locale_t>(nullptr)) {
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
}

ExtractionLocale::~ExtractionLocale()
{
    if (_locale != nullptr) {
        uselocale(static_cast<locale_t>(_previousLocale));
        freelocale(static_cast<locale_t>(_locale));
    }
}

} // namespace ufw

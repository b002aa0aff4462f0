#pragma once

#include <QLocale>

class QCoreApplication;

namespace ufw {

// Installs the translation of the application's texts for the user's interface
// languages (the first of them that ships), and Qt's own texts for the same
// language where the system has them. Returns whether a translation of ours was
// installed; English, the language of the source texts, needs none.
[[nodiscard]] bool installTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

} // namespace ufw

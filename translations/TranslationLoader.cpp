#include "TranslationLoader.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ufw {

bool installTranslations(QCoreApplication& application, const QLocale& locale)
{
    auto* ours = new QTranslator(&application);
    if (!ours->load(locale, QStringLiteral("unfogwinder"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        delete ours;
        return false;
    }
    QCoreApplication::installTranslator(ours);
    // The buttons and labels of Qt's own dialogs (the folder chooser), when installed.
    auto* qt = new QTranslator(&application);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    } else {
        delete qt;
    }
    return true;
}

} // namespace ufw

#include "AboutDialog.h"

#include "BuildInfo.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <archive.h>
#include <fmt/core.h>
#include <glib.h>
#include <openssl/crypto.h>
#include <zlib.h>

namespace ufw {

QString AboutDialog::aboutText()
{
    const auto row = [](const QString& name, const QString& version, const QString& licence, const char* url) {
        return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td><td><a href=\"%4\">%3</a></td></tr>")
            .arg(name.toHtmlEscaped(), version.toHtmlEscaped(), licence.toHtmlEscaped(), QString::fromLatin1(url));
    };
    QString text = QStringLiteral("<h2>Unfogwinder</h2><p>%1</p><p>%2</p>")
                       .arg(tr("Version %1").arg(QString::fromLatin1(build::kVersion)),
                           tr("Decrypts .fogwound files made by Fogwinder."));
    text += QStringLiteral("<p>%1<br>%2</p>")
                .arg(tr("Copyright \u00a9 The Unfogwinder developers").toHtmlEscaped(),
                    tr("Free software under the %1.")
                        .arg(QStringLiteral("<a href=\"https://opensource.org/license/mit\">%1</a>")
                                 .arg(tr("MIT licence").toHtmlEscaped())));
    text += QStringLiteral("<p>%1</p><table cellspacing=\"6\">").arg(tr("Built with:"));
    text += row(QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("GNU LGPL version 3"),
        "https://www.qt.io/licensing/open-source-lgpl-obligations");
    text += row(QStringLiteral("OpenSSL"), QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)),
        QStringLiteral("Apache License 2.0"), "https://www.openssl.org/source/license.html");
    text += row(QStringLiteral("libarchive"), QString::fromLatin1(archive_version_string()),
        QStringLiteral("New BSD License (2-clause)"), "https://github.com/libarchive/libarchive/blob/master/COPYING");
    text += row(QStringLiteral("zlib"), QString::fromLatin1(zlibVersion()), QStringLiteral("zlib License"),
        "https://zlib.net/zlib_license.html");
    // ISA-L has no run-time version query: the one built against.
    text += row(QStringLiteral("ISA-L"), QString::fromLatin1(UFW_ISAL_VERSION), QStringLiteral("BSD 3-Clause License"),
        "https://github.com/intel/isa-l/blob/master/LICENSE");
    text += row(QStringLiteral("GLib"),
        QStringLiteral("%1.%2.%3").arg(glib_major_version).arg(glib_minor_version).arg(glib_micro_version),
        QStringLiteral("GNU LGPL version 2.1 or later"), "https://gitlab.gnome.org/GNOME/glib/-/blob/main/COPYING");
    text += row(QStringLiteral("{fmt}"),
        QStringLiteral("%1.%2.%3").arg(FMT_VERSION / 10000).arg(FMT_VERSION / 100 % 100).arg(FMT_VERSION % 100),
        QStringLiteral("MIT License"), "https://github.com/fmtlib/fmt/blob/master/LICENSE");
    text += QStringLiteral("</table>");
    return text;
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(tr("About Unfogwinder"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(aboutText(), this);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}

} // namespace ufw

/*
 * Compares the HTML text of the about dialog with the version, library names and licences it has
 * to mention, without creating the dialog.
 */
#include "AboutDialog.h"

#include "BuildInfo.h"

#include <gtest/gtest.h>

namespace ufw::test {
namespace {

TEST(AboutDialog, namesTheVersionAndEveryLibraryWithItsLicence)
{
    const QString text = AboutDialog::aboutText();
    EXPECT_TRUE(text.contains(QStringLiteral("Version %1").arg(QString::fromLatin1(build::kVersion))));
    const std::pair<const char*, const char*> libraries[] = {
        { "Qt", "GNU LGPL version 3" },
        { "OpenSSL", "Apache License 2.0" },
        { "libarchive", "New BSD License" },
        { "zlib", "zlib License" },
        { "ISA-L", "BSD 3-Clause License" },
        { "GLib", "GNU LGPL version 2.1" },
        { "{fmt}", "MIT License" },
    };
    for (const auto& [name, licence] : libraries) {
        // The bold tags are part of the search, so that a short name such as "Qt" is not found
        // merely inside another word or licence text.
        EXPECT_TRUE(text.contains(QStringLiteral("<b>%1</b>").arg(QString::fromLatin1(name)))) << name;
        EXPECT_TRUE(text.contains(QString::fromLatin1(licence))) << licence;
    }
    // qVersion() reports the Qt library loaded at run time, which can be newer than the one
    // compiled against.
    EXPECT_TRUE(text.contains(QString::fromLatin1(qVersion())));
}

TEST(AboutDialog, statesTheApplicationsOwnLicence)
{
    const QString text = AboutDialog::aboutText();
    EXPECT_TRUE(text.contains(QStringLiteral("The Unfogwinder developers")));
    EXPECT_TRUE(text.contains(QStringLiteral(">MIT licence</a>")));
}

} // namespace
} // namespace ufw::test

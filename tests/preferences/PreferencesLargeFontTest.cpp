// The preferences window grows with its font and its texts: at the default font
// it keeps its size, at 1.6 times the font every text still fits its control.
#include "AlwaysAskHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BookmarkHelper.h"
#include "PreferencesTestApplication.h"
#include "PreferencesWindow.h"
#include "PreferencesWindowController.h"
#include "RowsContainer.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"
#include "TranslationLoader.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <filesystem>
#include <memory>
#include <optional>

using namespace ufw;

namespace {

class PreferencesLargeFontTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        test::preferencesApplication();
        settings = test::freshSettings();
        configHome.emplace("XDG_CONFIG_HOME", config.string());
        launcherPath.emplace("UNFOGWINDER_LAUNCHER_PATH", "/bin/true");
        defaultFont = QApplication::font();
    }
    void TearDown() override
    {
        QApplication::setFont(defaultFont);
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        configHome.reset();
        launcherPath.reset();
    }

    // The window with every row shown: both deletion boxes, source-folder, two folders.
    std::unique_ptr<PreferencesWindowController> openFull()
    {
        for (const char* name : { "Encrypted", "Applications" }) {
            std::filesystem::create_directories(std::filesystem::path(folders.string()) / name);
            EXPECT_TRUE(BookmarkHelper::addUrl(folders.string() + "/" + name));
        }
        AlwaysAskHelper::setAlwaysAsk(false);
        AutomaticDeletionHelper::setDeleteAfterDecryption(true);
        auto controller = std::make_unique<PreferencesWindowController>();
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return controller;
    }

    // Every shown text fits its control, and every control lies inside the window.
    static void expectNothingClipped(QWidget* window, const std::string& mode)
    {
        int checked = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const bool text
                = qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QAbstractButton*>(widget) != nullptr;
            if (!text || !widget->isVisibleTo(window) || widget->objectName().isEmpty()) {
                continue;
            }
            ++checked;
            QSize hint = widget->sizeHint();
            if (auto* button = qobject_cast<QToolButton*>(widget)) {
                // The row buttons show one symbol in a fixed square: the symbol must fit.
                hint = QSize(
                    button->fontMetrics().horizontalAdvance(button->text()) + 4, button->fontMetrics().height());
            }
            const QString name = widget->objectName();
            EXPECT_LE(hint.width(), widget->width())
                << mode << ": " << name.toStdString() << " is cut off at the right";
            EXPECT_LE(hint.height(), widget->height()) << mode << ": " << name.toStdString() << " is cut off below";
            const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(window->rect().contains(inWindow))
                << mode << ": " << name.toStdString() << " lies outside the window";
        }
        EXPECT_GT(checked, 8) << mode;
    }

    static void saveScreenshot(QWidget* window, const std::string& name)
    {
        const QString folder = QStringLiteral(UFW_BINARY_DIR "/e2e-artifacts");
        QDir().mkpath(folder);
        window->grab().save(folder + QStringLiteral("/preferences-%1.png").arg(QString::fromStdString(name)));
    }

    test::TemporaryDirectory config;
    test::TemporaryDirectory folders;
    std::shared_ptr<SettingsStore> settings;
    std::optional<test::ScopedEnvironment> configHome;
    std::optional<test::ScopedEnvironment> launcherPath;
    QFont defaultFont;
};

TEST_P(PreferencesLargeFontTest, atTheDefaultFontTheWindowKeepsItsSizeAndNothingIsCut)
{
    if (std::string(GetParam()) == "de") {
        ASSERT_TRUE(installTranslations(test::preferencesApplication(), QLocale(QLocale::German, QLocale::Germany)));
    }
    auto controller = openFull();
    PreferencesWindow* window = controller->window();
    EXPECT_EQ(window->layoutScale(), 1.0);
    if (std::string(GetParam()) == "en") {
        EXPECT_EQ(window->width(), PreferencesWindow::kContentWidth);
    }
    expectNothingClipped(window, std::string("default font, ") + GetParam());
    saveScreenshot(window, std::string("font-1.0-") + GetParam());
    window->close();
}

TEST_P(PreferencesLargeFontTest, atOnePointSixTimesTheFontNothingIsCut)
{
    if (std::string(GetParam()) == "de") {
        ASSERT_TRUE(installTranslations(test::preferencesApplication(), QLocale(QLocale::German, QLocale::Germany)));
    }
    QFont large = defaultFont;
    if (large.pointSizeF() > 0) {
        large.setPointSizeF(large.pointSizeF() * 1.6);
    } else {
        large.setPixelSize(static_cast<int>(large.pixelSize() * 1.6));
    }
    QApplication::setFont(large);
    auto controller = openFull();
    PreferencesWindow* window = controller->window();
    EXPECT_GT(window->layoutScale(), 1.0);
    expectNothingClipped(window, std::string("1.6 times the font, ") + GetParam());
    // The rows still sit one under the other, as tall as the list.
    EXPECT_EQ(window->scrollView->height(), window->rowsContainer->height() + 2);
    saveScreenshot(window, std::string("font-1.6-") + GetParam());
    window->close();
}

INSTANTIATE_TEST_SUITE_P(Languages, PreferencesLargeFontTest, ::testing::Values("en", "de"));

} // namespace

// The preferences window grows with its font and its texts: at the default font
// it keeps its size; at 1.6 and 2.5 times the font, in English and German, every
// text still fits its control and the click targets grow with the font.
#include "AlwaysAskHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BookmarkHelper.h"
#include "PreferencesTestApplication.h"
#include "PreferencesWindow.h"
#include "PreferencesWindowController.h"
#include "QuestionButton.h"
#include "RowViewController.h"
#include "RowsContainer.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"
#include "TranslationLoader.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

using namespace ufw;

namespace {

void layOut()
{
    for (int pass = 0; pass < 8; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

class PreferencesLargeFontTest : public ::testing::TestWithParam<std::tuple<const char*, double>> {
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
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window(), test::kPatientWaitMs));
        return controller;
    }

    // What the layouts give every shown control: no text cut off, every view
    // inside its parent, the rows at least as tall as they ask and stacked
    // without gaps, the list as tall as its rows.
    static void expectNothingClipped(QWidget* window, const std::string& mode)
    {
        int checked = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window) || widget->isWindow()) {
                continue;
            }
            const std::string name
                = widget->objectName().toStdString() + " (" + widget->metaObject()->className() + ")";
            const QRect inParent = widget->geometry();
            const QWidget* parent = widget->parentWidget();
            // A scroll view's content may be taller than the view (it scrolls); nothing else may stick out.
            if (qobject_cast<const QScrollArea*>(parent != nullptr ? parent->parentWidget() : nullptr) == nullptr) {
                EXPECT_TRUE(parent->rect().contains(inParent)) << mode << ": " << name << " sticks out of its parent";
            }
            const bool text
                = qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QAbstractButton*>(widget) != nullptr;
            if (!text) {
                continue;
            }
            ++checked;
            QSize hint = widget->sizeHint();
            if (auto* button = qobject_cast<QToolButton*>(widget)) {
                // The row buttons show one symbol in a square: the symbol must fit.
                hint = QSize(
                    button->fontMetrics().horizontalAdvance(button->text()) + 4, button->fontMetrics().height());
            }
            if (qobject_cast<QLabel*>(widget) != nullptr && widget->objectName() == QLatin1String("folderNameLabel")) {
                hint.setWidth(0); // a long folder name may be cut; its height may not
            }
            EXPECT_LE(hint.width(), widget->width()) << mode << ": " << name << " is cut off at the right";
            EXPECT_LE(hint.height(), widget->height()) << mode << ": " << name << " is cut off below";
            const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << mode << ": " << name << " lies outside the window";
        }
        EXPECT_GT(checked, 8) << mode;
    }

    // The targets a pointer aims at are at least as large as a line of the font.
    static void expectTargetsGrowWithTheFont(PreferencesWindow* window, const std::string& mode)
    {
        const int line = QFontMetrics(window->font()).height();
        for (QWidget* target : window->findChildren<QWidget*>()) {
            if (!target->isVisibleTo(window)
                || (qobject_cast<QToolButton*>(target) == nullptr
                    && qobject_cast<QuestionButton*>(target) == nullptr)) {
                continue;
            }
            EXPECT_GE(target->height(), line) << mode << ": " << target->objectName().toStdString();
            EXPECT_GE(target->width(), line) << mode << ": " << target->objectName().toStdString();
        }
    }

    static void expectRowsStacked(PreferencesWindow* window, const std::string& mode)
    {
        int y = 0;
        for (QWidget* row : window->rowsContainer->findChildren<RowView*>(Qt::FindDirectChildrenOnly)) {
            if (!row->isVisibleTo(window)) {
                continue;
            }
            EXPECT_EQ(row->y(), y) << mode;
            EXPECT_GE(row->height(), RowView::kMinimumRowHeight) << mode;
            EXPECT_GE(row->height(), row->sizeHint().height()) << mode;
            EXPECT_EQ(row->width(), window->rowsContainer->width()) << mode;
            y += row->height();
        }
        EXPECT_EQ(window->rowsContainer->height(), y) << mode;
        EXPECT_EQ(window->scrollView->height(), y + 2 * window->scrollView->frameWidth()) << mode;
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

TEST_P(PreferencesLargeFontTest, nothingIsCutAndTheTargetsGrowWithTheFont)
{
    const auto [language, scale] = GetParam();
    const std::string mode = std::string(language) + ", font " + std::to_string(scale);
    if (std::string(language) == "de") {
        ASSERT_TRUE(installTranslations(test::preferencesApplication(), QLocale(QLocale::German, QLocale::Germany)));
    }
    QFont font = defaultFont;
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * scale);
    } else {
        font.setPixelSize(static_cast<int>(font.pixelSize() * scale));
    }
    QApplication::setFont(font);
    auto controller = openFull();
    PreferencesWindow* window = controller->window();
    layOut();
    if (scale == 1.0 && std::string(language) == "en") {
        // As wide as it always was at the default font.
        EXPECT_EQ(window->width(), PreferencesWindow::kContentWidth);
    }
    expectNothingClipped(window, mode);
    expectTargetsGrowWithTheFont(window, mode);
    expectRowsStacked(window, mode);
    // The window is as tall as its layout asks.
    EXPECT_EQ(window->height(), window->layout()->totalSizeHint().height()) << mode;
    saveScreenshot(window, "font-" + std::to_string(scale).substr(0, 3) + "-" + language);
    window->close();
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndFonts, PreferencesLargeFontTest,
    ::testing::Combine(::testing::Values("en", "de"), ::testing::Values(1.0, 1.6, 2.5)));

} // namespace

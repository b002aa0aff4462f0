#include "PreferencesWindowController.h"
#include "AddNewFolderRowViewController.h"
#include "AlwaysAskHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BookmarkHelper.h"
#include "BuildInfo.h"
#include "ColorDarken.h"
#include "FolderChooserDialog.h"
#include "FolderChooserRules.h"
#include "FolderRowViewController.h"
#include "InternalInconsistency.h"
#include "LaunchAtLoginHelper.h"
#include "LogCapture.h"
#include "PreferencesTestApplication.h"
#include "PreferencesWindow.h"
#include "QuestionButton.h"
#include "RowsContainer.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

using namespace ufw;

namespace {

// A new folder in the first of the build tree, $HOME and "/" that the folder
// chooser lets the user pick; empty when none can be made.
std::filesystem::path makeChoosableScratchFolder()
{
    std::vector<std::string> bases { UFW_BINARY_DIR };
    if (const char* home = std::getenv("HOME")) {
        bases.emplace_back(home);
    }
    bases.emplace_back("/");
    for (const auto& base : bases) {
        if (!FolderChooserRules::shouldEnablePath(base + "/scratch")) {
            continue;
        }
        std::string pattern = (std::filesystem::path(base) / "ufw-prefs-chooser-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            return pattern;
        }
    }
    return {};
}

// A control's distance from the window's bottom edge to its own bottom edge.
int yOf(const QWidget& window, const QWidget* view)
{
    return window.height() - view->mapTo(&window, QPoint(0, view->height())).y();
}

// The heights the window takes while a change runs.
class HeightRecorder : public QObject {
public:
    explicit HeightRecorder(QWidget* window) { window->installEventFilter(this); }
    std::vector<int> heights;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            heights.push_back(static_cast<QWidget*>(watched)->height());
        }
        return false;
    }
};

// Settings, granted folders and the autostart folder of one test.
class PreferencesWindowControllerTest : public test::PreferencesFixture {
protected:
    std::string makeFolder(const std::string& name)
    {
        const auto path = folders / name;
        std::filesystem::create_directories(path);
        return path.string();
    }
    void grant(const std::string& name) { ASSERT_TRUE(BookmarkHelper::addUrl(makeFolder(name))); }

    std::unique_ptr<PreferencesWindowController> open()
    {
        // On screen, as a person sees it: the layouts and the animations run.
        auto controller = std::make_unique<PreferencesWindowController>();
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window(), test::kPatientWaitMs));
        EXPECT_TRUE(test::settle(*controller));
        return controller;
    }

    static std::vector<std::string> shownNames(const PreferencesWindowController& controller)
    {
        std::vector<std::string> names;
        for (RowViewController* row : controller.rowViewControllers()) {
            auto* folderRow = qobject_cast<FolderRowViewController*>(row);
            names.push_back(folderRow != nullptr ? folderRow->folderNameLabel()->text().toStdString() : "+");
        }
        return names;
    }
    static std::vector<bool> plusButtonsShown(const PreferencesWindowController& controller)
    {
        std::vector<bool> shown;
        for (RowViewController* row : controller.rowViewControllers()) {
            if (auto* folderRow = qobject_cast<FolderRowViewController*>(row)) {
                shown.push_back(!folderRow->plusButton()->isHidden());
            }
        }
        return shown;
    }
    static void checkCountsAgree(const PreferencesWindowController& controller)
    {
        std::size_t views = 0;
        for (QObject* child : controller.window()->rowsContainer->children()) {
            views += qobject_cast<QWidget*>(child) != nullptr ? 1 : 0;
        }
        EXPECT_EQ(views, controller.rowViewControllers().size());
        EXPECT_EQ(controller.window()->rowsContainer->rows().size(), controller.rowViewControllers().size());
    }
    void add(PreferencesWindowController& controller, const std::string& name)
    {
        controller.folderChooserDidEnd(controller.rowViewControllers().back(), 1, { makeFolder(name) });
        EXPECT_TRUE(test::settle(controller));
    }

    test::TemporaryDirectory folders;
};

// Content height with both deletion boxes off and always-ask.
constexpr int kShortHeight = 222;

TEST_F(PreferencesWindowControllerTest, opensWithTheStoredSettings)
{
    struct Case {
        const char* what;
        bool deleteAfterDecryption;
        bool moveToTrash;
        bool alwaysAsk;
        int grantedFolders;
        int expectedHeight;
        bool expectSourceFolder;
    } const cases[] = {
        { "nothing stored", false, false, true, 0, kShortHeight, false },
        { "delete, no trash", true, false, true, 0, kShortHeight + 25, false },
        { "delete and trash", true, true, true, 0, kShortHeight + 25, false },
        { "source folder without folders", false, false, false, 0, kShortHeight, false },
        { "source folder with two folders", false, false, false, 2, kShortHeight + 55 + 60, true },
        { "all of it", true, true, false, 1, kShortHeight + 25 + 55 + 30, true },
    };
    for (const Case& c : cases) {
        settings = test::freshSettings();
        if (c.deleteAfterDecryption) {
            AutomaticDeletionHelper::setDeleteAfterDecryption(true);
            AutomaticDeletionHelper::setMoveToTrashAfterDecryption(c.moveToTrash);
        }
        AlwaysAskHelper::setAlwaysAsk(c.alwaysAsk);
        for (int k = 0; k < c.grantedFolders; ++k) {
            grant("folder" + std::to_string(k));
        }
        auto controller = open();
        PreferencesWindow& w = *controller->window();
        EXPECT_EQ(w.height(), c.expectedHeight) << c.what;
        EXPECT_EQ(w.locationOfLabel->text(), QStringLiteral("Location of decrypted data:")) << c.what;
        EXPECT_EQ(w.deleteFogwoundFileAfterDecryptionCheckBox->isChecked(), c.deleteAfterDecryption) << c.what;
        EXPECT_EQ(!w.moveToTrashOnlyAfterDecryptionCheckBox->isVisibleTo(&w), !c.deleteAfterDecryption) << c.what;
        if (c.deleteAfterDecryption) {
            EXPECT_EQ(w.moveToTrashOnlyAfterDecryptionCheckBox->isChecked(), c.moveToTrash) << c.what;
        }
        EXPECT_EQ(w.sourceFolderRadioButton->isChecked(), c.expectSourceFolder) << c.what;
        EXPECT_EQ(w.alwaysAskRadioButton->isChecked(), !c.expectSourceFolder) << c.what;
        // A stored source-folder choice without folders turns into always-ask.
        EXPECT_EQ(AlwaysAskHelper::alwaysAsk(), !c.expectSourceFolder) << c.what;
        EXPECT_EQ(!w.scrollView->isVisibleTo(&w), !c.expectSourceFolder) << c.what;
        EXPECT_EQ(!w.thisFeatureLabel->isVisibleTo(&w), !c.expectSourceFolder) << c.what;
        EXPECT_EQ(!w.haveSpecificallyUnfogwinderBox->isVisibleTo(&w), !c.expectSourceFolder) << c.what;
        EXPECT_FALSE(w.haveSpecificallyFogwinderBox->isVisibleTo(&w)) << c.what;
        EXPECT_EQ(controller->rowViewControllers().size(), static_cast<std::size_t>(c.grantedFolders)) << c.what;
        // The encryption side never shows.
        EXPECT_FALSE(w.deleteOriginalItemsAfterEncryptionCheckBox->isVisibleTo(&w));
        EXPECT_FALSE(w.beVeryCarefulLabel->isVisibleTo(&w));
        EXPECT_FALSE(w.moveToTrashOnlyAfterEncryptionCheckBox->isVisibleTo(&w));
        // Group 1 keeps its place at the top; the location label sits where its mode puts it.
        EXPECT_EQ(w.launchAtLoginCheckBox->y(), 20) << c.what;
        EXPECT_EQ(yOf(w, w.locationOfLabel), c.expectSourceFolder ? 150 + 30 * c.grantedFolders : 95) << c.what;
        EXPECT_EQ(yOf(w, w.deleteFogwoundFileAfterDecryptionCheckBox) - yOf(w, w.locationOfLabel),
            c.deleteAfterDecryption ? 72 : 47)
            << c.what;
        if (c.expectSourceFolder) {
            EXPECT_EQ(yOf(w, w.scrollView), 42) << c.what;
            EXPECT_EQ(w.scrollView->height(), w.rowsContainer->height() + 2) << c.what;
            EXPECT_EQ(plusButtonsShown(*controller).back(), true);
        }
        for (int k = 0; k < c.grantedFolders; ++k) {
            BookmarkHelper::removeAllData();
        }
    }
}

TEST_F(PreferencesWindowControllerTest, aStaleFolderShowsItsOldPathWithTheDocumentImage)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    grant("kept");
    grant("renamed");
    std::filesystem::rename(folders / "renamed", folders / "elsewhere");
    auto controller = open();
    ASSERT_EQ(controller->rowViewControllers().size(), 2u);
    auto* stale = qobject_cast<FolderRowViewController*>(controller->rowViewControllers()[1]);
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->folderNameLabel()->text(), QStringLiteral("renamed"));
    EXPECT_EQ(stale->iconName(), QStringLiteral("white-document"));
    EXPECT_FALSE(stale->pathIsFresh());
}

TEST_F(PreferencesWindowControllerTest, deletionCheckBoxesStoreAtOnceAndResizeAtTheBottom)
{
    auto controller = open();
    PreferencesWindow& w = *controller->window();
    const int top = w.geometry().top();
    w.deleteFogwoundFileAfterDecryptionCheckBox->click();
    EXPECT_TRUE(test::settle(*controller));
    EXPECT_TRUE(AutomaticDeletionHelper::deleteAfterDecryption());
    EXPECT_FALSE(AutomaticDeletionHelper::moveToTrashAfterDecryption());
    EXPECT_TRUE(w.moveToTrashOnlyAfterDecryptionCheckBox->isVisibleTo(&w));
    EXPECT_EQ(w.height(), kShortHeight + 25);
    EXPECT_EQ(w.geometry().top(), top);
    w.moveToTrashOnlyAfterDecryptionCheckBox->click();
    EXPECT_TRUE(AutomaticDeletionHelper::moveToTrashAfterDecryption());
    // Turning deletion off and on again starts with the Trash box off.
    w.deleteFogwoundFileAfterDecryptionCheckBox->click();
    EXPECT_TRUE(test::settle(*controller));
    EXPECT_FALSE(AutomaticDeletionHelper::deleteAfterDecryption());
    EXPECT_FALSE(w.moveToTrashOnlyAfterDecryptionCheckBox->isVisibleTo(&w));
    EXPECT_EQ(w.height(), kShortHeight);
    w.deleteFogwoundFileAfterDecryptionCheckBox->click();
    EXPECT_TRUE(test::settle(*controller));
    EXPECT_FALSE(w.moveToTrashOnlyAfterDecryptionCheckBox->isChecked());
    EXPECT_FALSE(AutomaticDeletionHelper::moveToTrashAfterDecryption());
    EXPECT_EQ(w.geometry().top(), top);
    // The trash box sits between the delete box and the location label.
    EXPECT_GT(yOf(w, w.deleteFogwoundFileAfterDecryptionCheckBox), yOf(w, w.moveToTrashOnlyAfterDecryptionCheckBox));
    EXPECT_GT(yOf(w, w.moveToTrashOnlyAfterDecryptionCheckBox) - w.moveToTrashOnlyAfterDecryptionCheckBox->height(),
        yOf(w, w.locationOfLabel));
}

// A click while the window still resizes for the one before starts from the end
// of that resize, so the layout always ends where the last click puts it.
TEST_F(PreferencesWindowControllerTest, clicksDuringAResizeEndWhereTheLastClickPutsTheWindow)
{
    auto controller = open();
    controller->showWindow();
    PreferencesWindow& w = *controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, test::kPatientWaitMs));
    const int top = w.geometry().top();
    w.deleteFogwoundFileAfterDecryptionCheckBox->click();
    ASSERT_TRUE(controller->isAnimating()) << "a shown window resizes from the main loop";
    w.deleteFogwoundFileAfterDecryptionCheckBox->click();
    w.sourceFolderRadioButton->click();
    w.alwaysAskRadioButton->click();
    ASSERT_TRUE(test::settle(*controller));
    EXPECT_FALSE(AutomaticDeletionHelper::deleteAfterDecryption());
    EXPECT_TRUE(AlwaysAskHelper::alwaysAsk());
    EXPECT_EQ(w.height(), kShortHeight);
    EXPECT_EQ(w.geometry().top(), top);
    EXPECT_FALSE(w.moveToTrashOnlyAfterDecryptionCheckBox->isVisibleTo(&w));
    EXPECT_FALSE(w.scrollView->isVisibleTo(&w));
    EXPECT_EQ(yOf(w, w.deleteFogwoundFileAfterDecryptionCheckBox) - yOf(w, w.locationOfLabel), 47);
    EXPECT_EQ(yOf(w, w.locationOfLabel), 95);
    EXPECT_EQ(w.launchAtLoginCheckBox->y(), 20);
    w.close();
}

TEST_F(PreferencesWindowControllerTest, sourceFolderWithoutFoldersShowsTheAddRowAndStaysStored)
{
    auto controller = open();
    PreferencesWindow& w = *controller->window();
    w.sourceFolderRadioButton->click();
    EXPECT_TRUE(test::settle(*controller));
    EXPECT_FALSE(AlwaysAskHelper::alwaysAsk());
    EXPECT_TRUE(w.sourceFolderRadioButton->isChecked());
    EXPECT_FALSE(w.alwaysAskRadioButton->isChecked());
    ASSERT_EQ(controller->rowViewControllers().size(), 1u);
    auto* addRow = qobject_cast<AddNewFolderRowViewController*>(controller->rowViewControllers()[0]);
    ASSERT_NE(addRow, nullptr);
    const QColor dark = darkenedByPercentage(w.palette().color(QPalette::Window), 0.05);
    EXPECT_EQ(addRow->backgroundBox()->fillColor(), dark);
    EXPECT_EQ(w.height(), kShortHeight + 55 + 30);
    EXPECT_TRUE(w.scrollView->isVisibleTo(&w));
    w.alwaysAskRadioButton->click();
    EXPECT_TRUE(test::settle(*controller));
    EXPECT_TRUE(AlwaysAskHelper::alwaysAsk());
    EXPECT_EQ(w.height(), kShortHeight);
    EXPECT_FALSE(w.scrollView->isVisibleTo(&w));
}

TEST_F(PreferencesWindowControllerTest, addingFoldersCrossFadesThenAppendsAndGrowsTheWindow)
{
    auto controller = open();
    PreferencesWindow& w = *controller->window();
    w.sourceFolderRadioButton->click();
    EXPECT_TRUE(test::settle(*controller));
    const int top = w.geometry().top();
    HeightRecorder recorder(&w);
    std::vector<int>& heightsDuringAnimation = recorder.heights;
    add(*controller, "Alpha");
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "Alpha" }));
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 1u);
    EXPECT_EQ(w.height(), kShortHeight + 55 + 30);
    EXPECT_TRUE(heightsDuringAnimation.empty()); // a cross-fade does not change heights
    add(*controller, "Beta");
    add(*controller, "Beta"); // the same folder again is a second row
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "Alpha", "Beta", "Beta" }));
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 3u);
    EXPECT_EQ(plusButtonsShown(*controller), (std::vector<bool> { false, false, true }));
    EXPECT_EQ(w.height(), kShortHeight + 55 + 90);
    EXPECT_EQ(w.geometry().top(), top);
    EXPECT_EQ(w.scrollView->height(), 92);
    ASSERT_FALSE(heightsDuringAnimation.empty());
    EXPECT_TRUE(std::is_sorted(heightsDuringAnimation.begin(), heightsDuringAnimation.end()));
    EXPECT_EQ(heightsDuringAnimation.back(), kShortHeight + 55 + 90);
    checkCountsAgree(*controller);
    // Alternating backgrounds: dark, light, dark.
    const QColor dark = darkenedByPercentage(w.palette().color(QPalette::Window), 0.05);
    const QColor light = darkenedByPercentage(w.palette().color(QPalette::Window), 0.0);
    std::vector<QColor> fills;
    for (RowViewController* row : controller->rowViewControllers()) {
        fills.push_back(qobject_cast<FolderRowViewController*>(row)->backgroundBox()->fillColor());
    }
    EXPECT_EQ(fills, (std::vector<QColor> { dark, light, dark }));
}

TEST_F(PreferencesWindowControllerTest, aCancelledOrFailedChoiceChangesNothing)
{
    auto controller = open();
    controller->window()->sourceFolderRadioButton->click();
    controller->folderChooserDidEnd(controller->rowViewControllers().back(), 0, {});
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u);
    test::LogCapture log;
    controller->folderChooserDidEnd(
        controller->rowViewControllers().back(), 1, { (folders / "does-not-exist").string() });
    EXPECT_TRUE(log.contains("Unable to add URL after closing open dialog"));
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u);
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "+" }));
}

TEST_F(PreferencesWindowControllerTest, removingFoldersKeepsListAndBookmarksInStep)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    grant("A");
    grant("B");
    grant("C");
    auto controller = open();
    PreferencesWindow& w = *controller->window();
    const auto rowAt = [&](std::size_t index) {
        return qobject_cast<FolderRowViewController*>(controller->rowViewControllers().at(index));
    };
    // The middle one: the last row keeps its plus button; colours alternate again.
    rowAt(1)->minusButton()->click();
    ASSERT_TRUE(test::settle(*controller));
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "A", "C" }));
    EXPECT_EQ(plusButtonsShown(*controller), (std::vector<bool> { false, true }));
    EXPECT_EQ(BookmarkHelper::resolvePathsOrOldPathsWhereResolutionFailed().back().string(), (folders / "C").string());
    EXPECT_NE(rowAt(0)->backgroundBox()->fillColor(), rowAt(1)->backgroundBox()->fillColor());
    EXPECT_EQ(w.height(), kShortHeight + 55 + 60);
    checkCountsAgree(*controller);
    // The last one: the plus button of the row above fades in.
    rowAt(1)->minusButton()->click();
    ASSERT_TRUE(test::settle(*controller));
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "A" }));
    EXPECT_EQ(plusButtonsShown(*controller), (std::vector<bool> { true }));
    EXPECT_EQ(rowAt(0)->plusButton()->graphicsEffect(), nullptr) << "faded in to opaque";
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 1u);
    // The only one: back to the add row, no bookmarks.
    rowAt(0)->minusButton()->click();
    ASSERT_TRUE(test::settle(*controller));
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "+" }));
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u);
    EXPECT_EQ(w.height(), kShortHeight + 55 + 30);
    checkCountsAgree(*controller);
}

// Clicks while the list still changes on screen are taken at once: the change
// on screen jumps to its end, and the click does what it would do then.
TEST_F(PreferencesWindowControllerTest, rowClicksWhileTheListChangesAreTakenAtOnce)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    grant("A");
    grant("B");
    grant("C");
    auto controller = open();
    const auto rowAt = [&](std::size_t index) {
        return qobject_cast<FolderRowViewController*>(controller->rowViewControllers().at(index));
    };
    FolderRowViewController* first = rowAt(0);
    FolderRowViewController* middle = rowAt(1);
    FolderRowViewController* last = rowAt(2);
    middle->minusButton()->click();
    ASSERT_TRUE(controller->isAnimating());
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "A", "C" })) << "the list changes at once";
    // A second click on the row that closes finds it gone.
    middle->minusButton()->click();
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 2u);
    first->minusButton()->click();
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "C" }));
    last->minusButton()->click();
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "+" }));
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u);
    // The plus of a row that is fading away adds after the row now at the end.
    last->plusButton()->click();
    ASSERT_NE(controller->openFolderChooser(), nullptr);
    controller->openFolderChooser()->reject();
    ASSERT_TRUE(test::settle(*controller));
    checkCountsAgree(*controller);
}

TEST_F(PreferencesWindowControllerTest, aChoiceThatEndsWhileTheListChangesFollowsThatChange)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    grant("A");
    grant("B");
    auto controller = open();
    auto* last = qobject_cast<FolderRowViewController*>(controller->rowViewControllers().at(1));
    last->minusButton()->click();
    ASSERT_TRUE(controller->isAnimating());
    controller->folderChooserDidEnd(controller->rowViewControllers().front(), 1, { makeFolder("New") });
    ASSERT_TRUE(test::settle(*controller));
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "A", "New" }));
    EXPECT_EQ(plusButtonsShown(*controller), (std::vector<bool> { false, true }));
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 2u);
    checkCountsAgree(*controller);
}

TEST_F(PreferencesWindowControllerTest, rowsOfAnotherWindowAreIgnored)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    grant("A");
    auto controller = open();
    FolderRowViewController stranger;
    stranger.minusButton()->click();
    stranger.plusButton()->click();
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 1u);
    EXPECT_EQ(controller->openFolderChooser(), nullptr);
}

TEST_F(PreferencesWindowControllerTest, closingInAlwaysAskErasesTheFolders)
{
    struct Case {
        bool chooseAlwaysAsk;
        std::size_t remaining;
    } const cases[] = { { true, 0 }, { false, 1 } };
    for (const Case& c : cases) {
        settings = test::freshSettings();
        AlwaysAskHelper::setAlwaysAsk(false);
        grant("A");
        auto controller = open();
        controller->showWindow();
        if (c.chooseAlwaysAsk) {
            controller->window()->alwaysAskRadioButton->click();
            EXPECT_TRUE(test::settle(*controller));
        }
        EXPECT_TRUE(controller->isWindowVisible());
        controller->window()->close();
        EXPECT_FALSE(controller->isWindowVisible());
        EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), c.remaining);
        // Opened again: picking source-folder shows what is left.
        auto reopened = open();
        reopened->window()->sourceFolderRadioButton->click();
        EXPECT_TRUE(test::settle(*reopened));
        EXPECT_EQ(shownNames(*reopened),
            c.remaining == 0 ? std::vector<std::string> { "+" } : std::vector<std::string> { "A" });
    }
}

TEST_F(PreferencesWindowControllerTest, plusButtonOpensTheFolderChooser)
{
    // The chooser refuses system folders and everything below them (/tmp too),
    // and the build tree may lie there: make the scratch folder where a user can
    // choose. It goes only after the window and its chooser are gone, since Qt's
    // file dialog must not outlive the folders its model holds.
    const std::filesystem::path scratch = makeChoosableScratchFolder();
    ASSERT_FALSE(scratch.empty());
    struct RemoveAtEnd {
        std::filesystem::path path;
        ~RemoveAtEnd()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } const removeScratch { scratch };
    auto controller = open();
    controller->showWindow();
    controller->window()->sourceFolderRadioButton->click();
    ASSERT_TRUE(test::settle(*controller));
    auto* addRow = qobject_cast<AddNewFolderRowViewController*>(controller->rowViewControllers().back());
    ASSERT_NE(addRow, nullptr);
    addRow->plusButton()->click();
    FolderChooserDialog* chooser = controller->openFolderChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Select a Folder"));
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_FALSE(chooser->filter().testFlag(QDir::Hidden));
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    // Confirming a refused folder keeps it open.
    chooser->selectFile(QStringLiteral("/"));
    chooser->accept();
    EXPECT_TRUE(chooser->isVisible());
    const std::string folder = (scratch / "Chosen").string();
    std::filesystem::create_directory(folder);
    chooser->setDirectory(QString::fromStdString(scratch.string()));
    chooser->selectFile(QString::fromStdString(folder));
    chooser->accept();
    EXPECT_TRUE(
        test::processEventsUntil([&] { return BookmarkHelper::numberOfStoredUrls() == 1; }, test::kPatientWaitMs));
    EXPECT_TRUE(test::settle(*controller));
    EXPECT_EQ(controller->openFolderChooser(), nullptr); // gone once it closed
    EXPECT_EQ(shownNames(*controller), (std::vector<std::string> { "Chosen" }));
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 1u);
    controller->window()->close();
}

TEST_F(PreferencesWindowControllerTest, questionButtonOpensItsHelpSheet)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    grant("A");
    auto controller = open();
    controller->showWindow();
    PreferencesWindow& w = *controller->window();
    ImageButton other { QImage() };
    emit other.clicked();
    EXPECT_FALSE(w.questionButtonUnfogwinderWindow->isVisible());
    emit w.unfogwinderQuestionButton->clicked();
    EXPECT_TRUE(w.questionButtonUnfogwinderWindow->isVisible());
    EXPECT_EQ(w.questionButtonUnfogwinderWindow->windowModality(), Qt::WindowModal);
    w.questionButtonUnfogwinderWindow->closeButton()->click();
    EXPECT_FALSE(w.questionButtonUnfogwinderWindow->isVisible());
    EXPECT_EQ(w.questionButtonUnfogwinderWindow->result(), 0);
    w.close();
}

TEST_F(PreferencesWindowControllerTest, launchAtLoginSwitchesTheAutostartEntry)
{
    const std::string entry = LaunchAtLoginHelper::autostartEntryPath(build::kLauncherBundleIdentifier);
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(std::filesystem::path(entry).filename(), "org.unfogwinder.UnfogwinderLaunchAtLogin.desktop");
    auto controller = open();
    QCheckBox* box = controller->window()->launchAtLoginCheckBox;
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(std::filesystem::exists(entry));
    // A new window reads it back.
    EXPECT_TRUE(open()->window()->launchAtLoginCheckBox->isChecked());
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(LaunchAtLoginHelper::appIsSetToLaunchAtLoginBasedOnLoginHelperBundleIdentifier(
        build::kLauncherBundleIdentifier));
}

TEST_F(PreferencesWindowControllerTest, aFailedLoginItemChangePutsTheCheckBoxBack)
{
    // A file where the autostart folder should be: no entry can be written, even by root.
    std::ofstream(config / "autostart") << "in the way";
    auto controller = open();
    QCheckBox* box = controller->window()->launchAtLoginCheckBox;
    test::LogCapture log;
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(log.lines().empty());
}

TEST_F(PreferencesWindowControllerTest, manyFoldersStopGrowingAtTheScreenAndScroll)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    for (int k = 0; k < 30; ++k) {
        grant("folder" + std::to_string(k));
    }
    auto controller = open();
    PreferencesWindow& w = *controller->window();
    const QRect available = w.screen()->availableGeometry();
    EXPECT_EQ(w.frameGeometry().height(), available.height());
    EXPECT_TRUE(available.contains(w.frameGeometry()));
    EXPECT_EQ(w.rowsContainer->height(), 900);
    EXPECT_LT(w.scrollView->height(), w.rowsContainer->height());
    EXPECT_EQ(yOf(w, w.scrollView), 42);
    EXPECT_EQ(w.scrollView->height(), yOf(w, w.locationOfLabel) - 148);
}

} // namespace

namespace {

TEST_F(PreferencesWindowControllerTest, theTrashRowOpensEvenWhenTheScreenCutsTheWindow)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    for (int k = 0; k < 30; ++k) {
        grant("folder" + std::to_string(k));
    }
    auto controller = open();
    controller->showWindow();
    PreferencesWindow& w = *controller->window();
    const QRect available = w.screen()->availableGeometry();
    const int listHeight = w.scrollView->height();
    w.deleteFogwoundFileAfterDecryptionCheckBox->click();
    ASSERT_TRUE(test::settle(*controller));
    // The whole frame (the platform may add a border once shown) fills the screen's height.
    EXPECT_EQ(w.frameGeometry().height(), available.height());
    EXPECT_TRUE(available.contains(w.frameGeometry()));
    EXPECT_TRUE(w.moveToTrashOnlyAfterDecryptionCheckBox->isVisibleTo(&w));
    EXPECT_EQ(yOf(w, w.deleteFogwoundFileAfterDecryptionCheckBox) - yOf(w, w.locationOfLabel), 72);
    EXPECT_EQ(w.launchAtLoginCheckBox->y(), 20);
    // The list gave up the room for the new row.
    EXPECT_LE(w.scrollView->height(), listHeight - 25);
    EXPECT_EQ(w.scrollView->height(), yOf(w, w.locationOfLabel) - 148);
    EXPECT_EQ(yOf(w, w.scrollView), 42);
    w.deleteFogwoundFileAfterDecryptionCheckBox->click();
    ASSERT_TRUE(test::settle(*controller));
    EXPECT_EQ(yOf(w, w.deleteFogwoundFileAfterDecryptionCheckBox) - yOf(w, w.locationOfLabel), 47);
    EXPECT_FALSE(w.moveToTrashOnlyAfterDecryptionCheckBox->isVisibleTo(&w));
    w.close();
}

} // namespace

namespace {

TEST_F(PreferencesWindowControllerTest, aMixedLaunchCheckBoxIsAProgrammingError)
{
    auto controller = open();
    QCheckBox* box = controller->window()->launchAtLoginCheckBox;
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
    test::LogCapture log;
    EXPECT_THROW(controller->launchAtLogin(), InternalInconsistency);
    EXPECT_TRUE(log.contains("invalid checkbox state"));
    EXPECT_FALSE(LaunchAtLoginHelper::appIsSetToLaunchAtLoginBasedOnLoginHelperBundleIdentifier(
        build::kLauncherBundleIdentifier));
}

} // namespace

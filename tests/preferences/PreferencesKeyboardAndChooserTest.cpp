// The preferences window as a keyboard user and a first-time user meet it: the
// login item's failure said in the window, the folder chooser's place and
// explanations, and every control reached with Tab.
#include "AddNewFolderRowViewController.h"
#include "AlwaysAskHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BookmarkHelper.h"
#include "FolderChooserDialog.h"
#include "FolderRowViewController.h"
#include "PreferencesTestApplication.h"
#include "PreferencesWindow.h"
#include "PreferencesWindowController.h"
#include "QuestionButton.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>

using namespace ufw;

namespace {

class PreferencesKeyboardAndChooserTest : public test::PreferencesFixture {
protected:
    std::unique_ptr<PreferencesWindowController> openShown()
    {
        auto controller = std::make_unique<PreferencesWindowController>();
        controller->showWindow();
        QApplication::setActiveWindow(controller->window());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window(), test::kPatientWaitMs));
        return controller;
    }

    static FolderChooserDialog* openChooser(PreferencesWindowController& controller)
    {
        controller.window()->sourceFolderRadioButton->click();
        EXPECT_TRUE(test::settle(controller));
        auto* addRow = qobject_cast<AddNewFolderRowViewController*>(controller.rowViewControllers().back());
        EXPECT_NE(addRow, nullptr);
        if (addRow == nullptr) {
            return nullptr;
        }
        addRow->plusButton()->click();
        return controller.openFolderChooser();
    }
};

TEST_F(PreferencesKeyboardAndChooserTest, aLoginItemThatCannotBeSwitchedOnIsExplainedInTheWindow)
{
    const std::string missing = config.string() + "/nowhere/unfogwinder-launch-at-login";
    launcherPath.emplace("UNFOGWINDER_LAUNCHER_PATH", missing);
    auto controller = openShown();
    QCheckBox* box = controller->window()->launchAtLoginCheckBox;
    box->click();
    EXPECT_FALSE(box->isChecked());
    QMessageBox* alert = controller->openLaunchAtLoginAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(alert->informativeText().contains(QString::fromStdString(missing)))
        << alert->informativeText().toStdString();
    alert->accept();
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return controller->openLaunchAtLoginAlert() == nullptr; }, test::kPatientWaitMs));
    controller->window()->close();
}

TEST_F(PreferencesKeyboardAndChooserTest, aLoginItemThatCanBeSwitchedOnShowsNoAlert)
{
    auto controller = openShown();
    controller->window()->launchAtLoginCheckBox->click();
    EXPECT_TRUE(controller->window()->launchAtLoginCheckBox->isChecked());
    EXPECT_EQ(controller->openLaunchAtLoginAlert(), nullptr);
    controller->window()->close();
}

TEST_F(PreferencesKeyboardAndChooserTest, theChooserOpensInTheHomeFolderAndSaysWhySomeFoldersAreGrey)
{
    test::TemporaryDirectory home;
    test::ScopedEnvironment homeVariable("HOME", home.string());
    test::ScopedEnvironment elsewhere("PWD", "/");
    auto controller = openShown();
    FolderChooserDialog* chooser = openChooser(*controller);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(QDir(chooser->directory()).canonicalPath(), QDir(QString::fromStdString(home.string())).canonicalPath());
    ASSERT_NE(chooser->noteLabel(), nullptr);
    EXPECT_TRUE(chooser->noteLabel()->isVisible());
    EXPECT_TRUE(chooser->noteLabel()->text().contains(QStringLiteral("/tmp")));
    EXPECT_FALSE(chooser->showsRefusal());
    chooser->reject();
    EXPECT_TRUE(
        test::processEventsUntil([&] { return controller->openFolderChooser() == nullptr; }, test::kPatientWaitMs));
    controller->window()->close();
}

TEST_F(PreferencesKeyboardAndChooserTest, aTypedRefusedFolderIsRefusedWithAMessage)
{
    test::TemporaryDirectory home;
    test::ScopedEnvironment homeVariable("HOME", home.string());
    auto controller = openShown();
    FolderChooserDialog* chooser = openChooser(*controller);
    ASSERT_NE(chooser, nullptr);
    auto* nameEdit = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameEdit, nullptr);
    for (const QString& refused : { QStringLiteral("/usr/share"), QStringLiteral("/") }) {
        nameEdit->setText(refused);
        chooser->accept();
        EXPECT_TRUE(chooser->isVisible()) << refused.toStdString();
        EXPECT_TRUE(chooser->showsRefusal()) << refused.toStdString();
        EXPECT_TRUE(
            chooser->noteLabel()->text().contains(QStringLiteral("\u201c") + refused + QStringLiteral("\u201d")))
            << chooser->noteLabel()->text().toStdString();
        // Typing again brings the explanation back.
        QTest::keyClick(nameEdit, Qt::Key_A);
        EXPECT_FALSE(chooser->showsRefusal());
    }
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u);
    chooser->reject();
    EXPECT_TRUE(
        test::processEventsUntil([&] { return controller->openFolderChooser() == nullptr; }, test::kPatientWaitMs));
    controller->window()->close();
}

TEST_F(PreferencesKeyboardAndChooserTest, theHomeFolderIsOfferedWhereverItLies)
{
    {
        // The root user, as on CI machines: its home lies in a system folder.
        test::ScopedEnvironment homeVariable("HOME", "/root");
        EXPECT_TRUE(FolderChooserDialog::shouldEnablePath(QStringLiteral("/root")));
        EXPECT_TRUE(FolderChooserDialog::validatePath(QStringLiteral("/root")));
        EXPECT_TRUE(FolderChooserDialog::shouldEnablePath(QStringLiteral("/root/Encrypted")));
        EXPECT_FALSE(FolderChooserDialog::shouldEnablePath(QStringLiteral("/tmp")));
    }
    {
        test::ScopedEnvironment homeVariable("HOME", "/home/alice");
        EXPECT_FALSE(FolderChooserDialog::shouldEnablePath(QStringLiteral("/root")));
        EXPECT_FALSE(FolderChooserDialog::shouldEnablePath(QStringLiteral("/root/Encrypted")));
        EXPECT_TRUE(FolderChooserDialog::shouldEnablePath(QStringLiteral("/home/alice/Encrypted")));
    }
}

TEST_F(PreferencesKeyboardAndChooserTest, tabReachesEveryControlAndEachHasAnAccessibleName)
{
    test::TemporaryDirectory folders;
    for (const char* name : { "One", "Two" }) {
        std::filesystem::create_directories(std::filesystem::path(folders.string()) / name);
        ASSERT_TRUE(BookmarkHelper::addUrl(folders.string() + "/" + name));
    }
    AlwaysAskHelper::setAlwaysAsk(false);
    auto controller = openShown();
    PreferencesWindow* window = controller->window();
    window->launchAtLoginCheckBox->setFocus(Qt::TabFocusReason);
    std::set<QWidget*> reached;
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "step " << step;
        reached.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    auto* second = qobject_cast<FolderRowViewController*>(controller->rowViewControllers().at(1));
    auto* first = qobject_cast<FolderRowViewController*>(controller->rowViewControllers().at(0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Tab enters the radio group once; the arrow keys move within it.
    EXPECT_EQ(reached.count(window->alwaysAskRadioButton) + reached.count(window->sourceFolderRadioButton), 1u);
    const std::vector<QWidget*> controls { window->launchAtLoginCheckBox,
        window->deleteFogwoundFileAfterDecryptionCheckBox, first->minusButton(), second->minusButton(),
        second->plusButton(), window->unfogwinderQuestionButton };
    for (QWidget* control : controls) {
        EXPECT_TRUE(reached.count(control) == 1) << control->objectName().toStdString() << " is not reached with Tab";
        EXPECT_FALSE(control->accessibleName().isEmpty() && control->property("text").toString().isEmpty())
            << control->objectName().toStdString() << " has no accessible name";
    }
    window->close();
}

// Wherever Tab puts the keyboard, the control shows it: its picture with the
// focus differs from its picture without.
TEST_F(PreferencesKeyboardAndChooserTest, everyTabStopShowsTheFocus)
{
    test::TemporaryDirectory folders;
    for (const char* name : { "One", "Two" }) {
        std::filesystem::create_directories(std::filesystem::path(folders.string()) / name);
        ASSERT_TRUE(BookmarkHelper::addUrl(folders.string() + "/" + name));
    }
    AlwaysAskHelper::setAlwaysAsk(false);
    AutomaticDeletionHelper::setDeleteAfterDecryption(true);
    auto controller = openShown();
    ASSERT_TRUE(test::settle(*controller));
    PreferencesWindow* window = controller->window();
    window->launchAtLoginCheckBox->setFocus(Qt::TabFocusReason);
    // Moved with the keyboard once: the window marks the focus from now on.
    QTest::keyClick(window->launchAtLoginCheckBox, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    std::set<QWidget*> checked;
    for (int step = 0; step < 20; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (!checked.insert(focused).second) {
            break; // round the chain once
        }
        const QImage withFocus = focused->grab().toImage();
        focused->clearFocus();
        const QImage withoutFocus = focused->grab().toImage();
        EXPECT_NE(withFocus, withoutFocus)
            << focused->objectName().toStdString() << " (" << focused->metaObject()->className() << ") shows no focus";
        focused->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_GE(checked.size(), 8U);
    window->close();
}

TEST_F(PreferencesKeyboardAndChooserTest, theArrowKeysSelectTheLocationRadioButtons)
{
    auto controller = openShown();
    PreferencesWindow* window = controller->window();
    ASSERT_TRUE(window->alwaysAskRadioButton->isChecked());
    window->alwaysAskRadioButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->alwaysAskRadioButton, Qt::Key_Down);
    EXPECT_TRUE(test::settle(*controller));
    EXPECT_TRUE(window->sourceFolderRadioButton->isChecked());
    EXPECT_FALSE(window->alwaysAskRadioButton->isChecked());
    EXPECT_FALSE(AlwaysAskHelper::alwaysAsk());
    EXPECT_TRUE(window->scrollView->isVisibleTo(window)) << "choosing source-folder shows the folder list";
    QTest::keyClick(window->sourceFolderRadioButton, Qt::Key_Up);
    EXPECT_TRUE(test::settle(*controller));
    EXPECT_TRUE(window->alwaysAskRadioButton->isChecked());
    EXPECT_TRUE(AlwaysAskHelper::alwaysAsk());
    EXPECT_FALSE(window->scrollView->isVisibleTo(window));
    window->close();
}

TEST_F(PreferencesKeyboardAndChooserTest, spaceOnThePlusButtonOpensTheChooserAndOnTheQuestionButtonTheHelp)
{
    auto controller = openShown();
    PreferencesWindow* window = controller->window();
    window->sourceFolderRadioButton->click();
    ASSERT_TRUE(test::settle(*controller));
    auto* addRow = qobject_cast<AddNewFolderRowViewController*>(controller->rowViewControllers().back());
    ASSERT_NE(addRow, nullptr);
    EXPECT_NE(addRow->plusButton()->focusPolicy() & Qt::TabFocus, 0);
    addRow->plusButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(addRow->plusButton(), Qt::Key_Space);
    ASSERT_NE(controller->openFolderChooser(), nullptr);
    controller->openFolderChooser()->reject();
    EXPECT_TRUE(
        test::processEventsUntil([&] { return controller->openFolderChooser() == nullptr; }, test::kPatientWaitMs));

    window->unfogwinderQuestionButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->unfogwinderQuestionButton, Qt::Key_Space);
    EXPECT_TRUE(window->questionButtonUnfogwinderWindow->isVisible());
    window->questionButtonUnfogwinderWindow->closeButton()->click();
    window->close();
}

} // namespace

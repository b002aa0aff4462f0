#pragma once

#include "FolderChooserDialog.h"
#include "PreferencesStateDump.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include <QMessageBox>

namespace ufw {

class AddNewFolderRowViewController;

class FolderRowViewController;
class PreferencesWindow;
class RowViewController;

// The preferences window behind the status menu's "Preferences…" item: launch
// at login, deletion after decryption, where decrypted data goes and the list of
// granted folders. Every change is stored the moment its control is clicked.
// The settings are read when the controller is made; afterwards only the folder
// list is read again, when the user picks source-folder. Input is handled the
// moment it arrives: a change asked for while another is still on screen
// brings that one to its end first. Main thread only.
class PreferencesWindowController : public QObject {
    Q_OBJECT
public:
    // Loads the window, shows the stored settings and centres the window (not shown yet).
    explicit PreferencesWindowController(QObject* parent = nullptr);
    ~PreferencesWindowController() override;

    // Shows the window and brings it to the front.
    void showWindow();
    [[nodiscard]] bool isWindowVisible() const;
    // Whether a section or the folder list is still opening or closing on screen.
    [[nodiscard]] bool isAnimating() const;

    [[nodiscard]] PreferencesWindow* window() const { return _window.get(); }
    [[nodiscard]] const std::vector<RowViewController*>& rowViewControllers() const { return _rowViewControllers; }
    // The folder chooser while it is open (tests answer it).
    [[nodiscard]] FolderChooserDialog* openFolderChooser() const { return _folderChooser.data(); }
    // The alert that says why the login item could not be switched, while it is open.
    [[nodiscard]] QMessageBox* openLaunchAtLoginAlert() const { return _launchAtLoginAlert.data(); }

    // Actions of the controls (each reads its control's new state).
    void launchAtLogin();
    void deleteFogwoundFileAfterDecryption();
    void moveToTrashAfterDecryption();
    void alwaysAsk();
    void sourceFolder();
    void closeButtonInQuestionButtonFogwinderWindow();
    void closeButtonInQuestionButtonUnfogwinderWindow();
    void deleteOriginalItemsAfterEncryption();
    void moveToTrashAfterEncryption();

    // Rebuilds the folder list from the stored bookmarks.
    void refreshRowsContainer();
    // Runs the folder chooser for the plus button of `rowViewController`.
    void chooseNewFolderFromViewController(RowViewController* rowViewController);
    // What the chooser does when it closes (result 0 = cancelled).
    void folderChooserDidEnd(RowViewController* rowViewController, int result, const std::vector<std::string>& paths);

    void setLayoutForUnfogwinder();
    void setLayoutForDeleteFogwoundFileAfterDecryption(bool on, bool animate);
    void setLayoutForDeleteOriginalItemsAfterEncryption(bool on, bool animate);
    void setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(bool alwaysAsk, bool animate);

private:
    // New rows of the folder list, connected to this controller.
    [[nodiscard]] AddNewFolderRowViewController* makeAddNewFolderRow();
    [[nodiscard]] FolderRowViewController* makeFolderRow();
    void plusButtonClicked();
    void minusButtonClicked(RowViewController* row);
    void removeFolder(RowViewController* row);
    void showLaunchAtLoginFailure(bool enabling);
    void selfWindowWillClose();

    [[nodiscard]] QColor lightColor() const;
    [[nodiscard]] QColor darkColor() const;
    [[nodiscard]] std::vector<FolderRowViewController*> folderRows() const;
    void alternateBackgrounds() const;
    // Replaces the list; the rows that leave it go once their clicks are over.
    void setRowViewControllers(std::vector<RowViewController*> rows);
    [[nodiscard]] bool isListed(const RowViewController* row) const;
    [[nodiscard]] int containerSubviewCount() const;
    // A change asked for while another is on screen starts from the end of that one.
    void finishAnimations();
    // For the state file: whether input arrived while a change was on screen.
    void noteInput();
    // The state is written once the change it follows has ended on screen.
    void dumpState(const char* event);
    void settled();

    std::unique_ptr<PreferencesWindow> _window;
    std::vector<RowViewController*> _rowViewControllers;
    QPointer<FolderChooserDialog> _folderChooser;
    QPointer<QMessageBox> _launchAtLoginAlert;
    PreferencesStateDump _stateDump;
    const char* _pendingDumpEvent = nullptr;
};

} // namespace ufw

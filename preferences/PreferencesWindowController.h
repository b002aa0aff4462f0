#pragma once

#include "WindowFrameGeometry.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace ufw {

class AddNewFolderRowViewController;
class FolderChooserDialog;
class FolderRowViewController;
class PreferencesWindow;
class RowViewController;

// The preferences window behind the status menu's "Preferences…" item: launch
// at login, deletion after decryption, where decrypted data goes and the list of
// granted folders. Every change is stored the moment its control is clicked.
// The settings are read when the controller is made; afterwards only the folder
// list is read again, when the user picks source-folder. Main thread only.
class PreferencesWindowController : public QObject {
    Q_OBJECT
public:
    // Loads the window, shows the stored settings and centres the window (not shown yet).
    explicit PreferencesWindowController(QObject* parent = nullptr);
    ~PreferencesWindowController() override;

    // Shows the window and brings it to the front.
    void showWindow();
    [[nodiscard]] bool isWindowVisible() const;
    // Whether the window or its folder list is still changing on screen (the
    // folder list ignores clicks meanwhile).
    [[nodiscard]] bool isAnimating() const;

    [[nodiscard]] PreferencesWindow* window() const;
    [[nodiscard]] const std::vector<RowViewController*>& rowViewControllers() const;
    // The folder chooser while it is open (tests answer it).
    [[nodiscard]] FolderChooserDialog* openFolderChooser() const;
    // The alert that says why the login item could not be switched, while it is open.
    [[nodiscard]] QMessageBox* openLaunchAtLoginAlert() const;

    // Actions of the controls.
    void launchAtLogin(QAbstractButton* sender);
    void deleteFogwoundFileAfterDecryption(QAbstractButton* sender);
    void moveToTrashAfterDecryption(QAbstractButton* sender);
    void alwaysAsk(QAbstractButton* sender);
    void sourceFolder(QAbstractButton* sender);
    void closeButtonInQuestionButtonFogwinderWindow(QAbstractButton* sender);
    void closeButtonInQuestionButtonUnfogwinderWindow(QAbstractButton* sender);
    void deleteOriginalItemsAfterEncryption(QAbstractButton* sender);
    void moveToTrashAfterEncryption(QAbstractButton* sender);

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
    [[nodiscard]] FrameRect frameAvoidingOffScreen(const FrameRect& frame) const;
    void refreshScrollView();

    // The window's frame on the screen, bottom-left based (y upwards).
    [[nodiscard]] FrameRect windowFrame() const;

private:
    // New rows of the folder list, connected to this controller.
    [[nodiscard]] AddNewFolderRowViewController* makeAddNewFolderRow();
    [[nodiscard]] FolderRowViewController* makeFolderRow();
    void removeFolder(RowViewController* row);
    void showLaunchAtLoginFailure(bool enabling);
    void selfWindowWillClose();

    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace ufw

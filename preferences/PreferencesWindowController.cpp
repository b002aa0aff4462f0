#include "PreferencesWindowController.h"

#include "AddNewFolderRowViewController.h"
#include "AlternatingBackgroundsHelper.h"
#include "AlwaysAskHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BookmarkHelper.h"
#include "BuildInfo.h"
#include "CollapsibleView.h"
#include "ColorDarken.h"
#include "FolderChooserDialog.h"
#include "FolderRowViewController.h"
#include "InternalInconsistency.h"
#include "LaunchAtLoginHelper.h"
#include "Log.h"
#include "PreferencesWindow.h"
#include "QuestionButton.h"
#include "RowsContainer.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

namespace ufw {

namespace {

std::string launcherIdentifier()
{
    return build::kLauncherBundleIdentifier;
}

// The keyboard goes back to the window, as after any sheet.
void closeHelpSheet(HelpSheet* sheet, QWidget* window)
{
    sheet->done(0);
    sheet->hide();
    window->activateWindow();
}

} // namespace

PreferencesWindowController::PreferencesWindowController(QObject* parent)
    : QObject(parent)
    , _window(std::make_unique<PreferencesWindow>())
{
    // The layout.
    PreferencesWindow& w = *_window;

    // The window's own signals (the rows are connected as they are made).
    QObject::connect(&w, &PreferencesWindow::willClose, this, &PreferencesWindowController::selfWindowWillClose);
    QObject::connect(w.fogwinderQuestionButton, &ImageButton::clicked, w.questionButtonFogwinderWindow, &QDialog::open);
    QObject::connect(
        w.unfogwinderQuestionButton, &ImageButton::clicked, w.questionButtonUnfogwinderWindow, &QDialog::open);
    for (CollapsibleView* section : { w.decryptionTrashSection, w.encryptionTrashSection, w.folderListSection }) {
        QObject::connect(section, &CollapsibleView::settled, this, &PreferencesWindowController::settled);
    }

    if (_stateDump.isEnabled()) {
        QObject::connect(qApp, &QApplication::focusChanged, this, [this] {
            if (!isAnimating()) {
                _stateDump.refresh(*_window, _rowViewControllers);
            }
        });
    }

    // Control actions.
    QObject::connect(w.launchAtLoginCheckBox, &QCheckBox::clicked, this, &PreferencesWindowController::launchAtLogin);
    QObject::connect(w.deleteFogwoundFileAfterDecryptionCheckBox, &QCheckBox::clicked, this,
        &PreferencesWindowController::deleteFogwoundFileAfterDecryption);
    QObject::connect(w.moveToTrashOnlyAfterDecryptionCheckBox, &QCheckBox::clicked, this,
        &PreferencesWindowController::moveToTrashAfterDecryption);
    QObject::connect(w.alwaysAskRadioButton, &QRadioButton::clicked, this, &PreferencesWindowController::alwaysAsk);
    QObject::connect(
        w.sourceFolderRadioButton, &QRadioButton::clicked, this, &PreferencesWindowController::sourceFolder);
    QObject::connect(w.questionButtonFogwinderWindow->closeButton(), &QPushButton::clicked, this,
        &PreferencesWindowController::closeButtonInQuestionButtonFogwinderWindow);
    QObject::connect(w.questionButtonUnfogwinderWindow->closeButton(), &QPushButton::clicked, this,
        &PreferencesWindowController::closeButtonInQuestionButtonUnfogwinderWindow);
    QObject::connect(w.deleteOriginalItemsAfterEncryptionCheckBox, &QCheckBox::clicked, this,
        &PreferencesWindowController::deleteOriginalItemsAfterEncryption);
    QObject::connect(w.moveToTrashOnlyAfterEncryptionCheckBox, &QCheckBox::clicked, this,
        &PreferencesWindowController::moveToTrashAfterEncryption);

    // Launch at login.
    w.launchAtLoginCheckBox->setChecked(
        LaunchAtLoginHelper::appIsSetToLaunchAtLoginBasedOnLoginHelperBundleIdentifier(launcherIdentifier()));

    // Without the encryption side.
    setLayoutForUnfogwinder();

    // Deletion after decryption.
    if (!AutomaticDeletionHelper::deleteAfterDecryption()) {
        w.deleteFogwoundFileAfterDecryptionCheckBox->setChecked(false);
        setLayoutForDeleteFogwoundFileAfterDecryption(false, false);
    } else {
        w.deleteFogwoundFileAfterDecryptionCheckBox->setChecked(true);
        w.moveToTrashOnlyAfterDecryptionCheckBox->setChecked(AutomaticDeletionHelper::moveToTrashAfterDecryption());
        setLayoutForDeleteFogwoundFileAfterDecryption(true, false);
    }

    w.locationOfLabel->setText(tr("Location of decrypted data:"));

    // Location of decrypted data.
    const bool storedAlwaysAsk = AlwaysAskHelper::alwaysAsk();
    if (!storedAlwaysAsk && BookmarkHelper::numberOfStoredUrls() > 0) {
        w.sourceFolderRadioButton->setChecked(true);
        w.alwaysAskRadioButton->setChecked(false);
        refreshRowsContainer();
        setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(false, false);
    } else {
        if (!storedAlwaysAsk) {
            // Source-folder without any folder to save into.
            AlwaysAskHelper::setAlwaysAsk(true);
        }
        w.alwaysAskRadioButton->setChecked(true);
        w.sourceFolderRadioButton->setChecked(false);
        setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(true, false);
    }

    // Sized to its contents and centred on the screen.
    w.fitToContents();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect client = w.geometry();
        client.moveCenter(screen->availableGeometry().center());
        w.move(client.topLeft());
    }
    dumpState("init");
}

PreferencesWindowController::~PreferencesWindowController()
{
    for (RowViewController* row : _rowViewControllers) {
        delete row;
    }
    _rowViewControllers.clear();
}

void PreferencesWindowController::showWindow()
{
    _window->show();
    _window->raise();
    _window->activateWindow();
    dumpState("show");
}

bool PreferencesWindowController::isWindowVisible() const
{
    return _window->isVisible();
}

bool PreferencesWindowController::isAnimating() const
{
    const PreferencesWindow& w = *_window;
    return w.decryptionTrashSection->isAnimating() || w.encryptionTrashSection->isAnimating()
        || w.folderListSection->isAnimating() || w.rowsContainer->isAnimating();
}

void PreferencesWindowController::finishAnimations()
{
    // Only the folder list: the sections take a change over from where they are.
    _window->rowsContainer->finishAnimation();
}

void PreferencesWindowController::noteInput()
{
    if (isAnimating()) {
        _stateDump.noteInputDuringAnimation();
    }
}

void PreferencesWindowController::dumpState(const char* event)
{
    if (isAnimating()) {
        _pendingDumpEvent = event;
        return;
    }
    _pendingDumpEvent = nullptr;
    if (_stateDump.isEnabled()) {
        // What the screen shows once the layouts have passed the change up to the window.
        for (int pass = 0; pass < 8; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }
    _stateDump.write(*_window, event, _rowViewControllers);
}

void PreferencesWindowController::settled()
{
    if (_pendingDumpEvent != nullptr && !isAnimating()) {
        dumpState(_pendingDumpEvent);
    }
}

// ---- actions ----

void PreferencesWindowController::launchAtLogin()
{
    noteInput();
    QCheckBox* checkBox = _window->launchAtLoginCheckBox;
    const Qt::CheckState state = checkBox->checkState();
    if (state == Qt::Checked) {
        if (!LaunchAtLoginHelper::setLaunchAtLogin(true, launcherIdentifier())) {
            checkBox->setChecked(false);
            showLaunchAtLoginFailure(true);
        }
    } else if (state == Qt::Unchecked) {
        if (!LaunchAtLoginHelper::setLaunchAtLogin(false, launcherIdentifier())) {
            checkBox->setChecked(true);
            showLaunchAtLoginFailure(false);
        }
    } else {
        UFW_CHECK(false, "invalid checkbox state");
    }
    dumpState("launchAtLogin");
}

void PreferencesWindowController::deleteFogwoundFileAfterDecryption()
{
    noteInput();
    const bool on = _window->deleteFogwoundFileAfterDecryptionCheckBox->isChecked();
    AutomaticDeletionHelper::setDeleteAfterDecryption(on);
    if (on) {
        _window->moveToTrashOnlyAfterDecryptionCheckBox->setChecked(false);
        AutomaticDeletionHelper::setMoveToTrashAfterDecryption(false);
    }
    setLayoutForDeleteFogwoundFileAfterDecryption(on, true);
    dumpState("deleteFogwoundFileAfterDecryption");
}

void PreferencesWindowController::moveToTrashAfterDecryption()
{
    noteInput();
    AutomaticDeletionHelper::setMoveToTrashAfterDecryption(
        _window->moveToTrashOnlyAfterDecryptionCheckBox->isChecked());
    dumpState("moveToTrashAfterDecryption");
}

void PreferencesWindowController::alwaysAsk()
{
    noteInput();
    finishAnimations();
    AlwaysAskHelper::setAlwaysAsk(true);
    _window->alwaysAskRadioButton->setChecked(true);
    _window->sourceFolderRadioButton->setChecked(false);
    setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(true, true);
    dumpState("alwaysAsk");
}

void PreferencesWindowController::sourceFolder()
{
    noteInput();
    finishAnimations();
    AlwaysAskHelper::setAlwaysAsk(false);
    _window->alwaysAskRadioButton->setChecked(false);
    _window->sourceFolderRadioButton->setChecked(true);
    refreshRowsContainer();
    setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(false, true);
    dumpState("sourceFolder");
}

void PreferencesWindowController::closeButtonInQuestionButtonFogwinderWindow()
{
    closeHelpSheet(_window->questionButtonFogwinderWindow, _window.get());
}

void PreferencesWindowController::closeButtonInQuestionButtonUnfogwinderWindow()
{
    closeHelpSheet(_window->questionButtonUnfogwinderWindow, _window.get());
}

void PreferencesWindowController::deleteOriginalItemsAfterEncryption()
{
    const bool on = _window->deleteOriginalItemsAfterEncryptionCheckBox->isChecked();
    AutomaticDeletionHelper::setDeleteAfterEncryption(on);
    if (on) {
        _window->moveToTrashOnlyAfterEncryptionCheckBox->setChecked(false);
        AutomaticDeletionHelper::setMoveToTrashAfterEncryption(false);
    }
    setLayoutForDeleteOriginalItemsAfterEncryption(on, true);
}

void PreferencesWindowController::moveToTrashAfterEncryption()
{
    AutomaticDeletionHelper::setMoveToTrashAfterEncryption(
        _window->moveToTrashOnlyAfterEncryptionCheckBox->isChecked());
}

// A window-modal alert that names what is missing, so that the box that put
// itself back is not the only sign.
void PreferencesWindowController::showLaunchAtLoginFailure(bool enabling)
{
    if (_launchAtLoginAlert) {
        _launchAtLoginAlert->close();
    }
    const QString entry = QString::fromStdString(LaunchAtLoginHelper::autostartEntryPath(launcherIdentifier()));
    QString text;
    QString details;
    if (!enabling) {
        text = tr("Unfogwinder could not be removed from the programs that start at login.");
        details = tr("The autostart entry %1 could not be removed.").arg(entry);
    } else {
        text = tr("Unfogwinder could not be set to start at login.");
        const std::string launcher = LaunchAtLoginHelper::launcherExecutablePath();
        if (!LaunchAtLoginHelper::isExecutableFile(launcher)) {
            details = launcher.empty()
                ? tr("Its login launcher (unfogwinder-launch-at-login) was not found.")
                : tr("Its login launcher was not found at %1.").arg(QString::fromStdString(launcher));
        } else {
            details = tr("The autostart entry %1 could not be written.").arg(entry);
        }
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Launch at Login"), text, QMessageBox::Ok, _window.get());
    alert->setObjectName(QStringLiteral("launchAtLoginAlert"));
    alert->setInformativeText(details);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose, true);
    _launchAtLoginAlert = alert;
    alert->open();
}

// ---- observers ----

void PreferencesWindowController::selfWindowWillClose()
{
    if (AlwaysAskHelper::alwaysAsk()) {
        BookmarkHelper::removeAllData();
    }
    dumpState("close");
}

// ---- folder list ----

QColor PreferencesWindowController::lightColor() const
{
    return darkenedByPercentage(_window->palette().color(QPalette::Window), 0.0);
}

QColor PreferencesWindowController::darkColor() const
{
    return darkenedByPercentage(_window->palette().color(QPalette::Window), 0.05);
}

std::vector<FolderRowViewController*> PreferencesWindowController::folderRows() const
{
    std::vector<FolderRowViewController*> rows;
    for (RowViewController* row : _rowViewControllers) {
        if (auto* folderRow = qobject_cast<FolderRowViewController*>(row)) {
            rows.push_back(folderRow);
        }
    }
    return rows;
}

void PreferencesWindowController::alternateBackgrounds() const
{
    AlternatingBackgroundsHelper::updateAlternatingBackgroundsForObjectsInArray(
        folderRows(), RowBackgroundDark, RowBackgroundLight);
}

void PreferencesWindowController::setRowViewControllers(std::vector<RowViewController*> rows)
{
    for (RowViewController* old : _rowViewControllers) {
        if (std::find(rows.begin(), rows.end(), old) == rows.end()) {
            old->deleteLater();
        }
    }
    _rowViewControllers = std::move(rows);
}

bool PreferencesWindowController::isListed(const RowViewController* row) const
{
    return std::find(_rowViewControllers.begin(), _rowViewControllers.end(), row) != _rowViewControllers.end();
}

int PreferencesWindowController::containerSubviewCount() const
{
    return static_cast<int>(_window->rowsContainer->rows().size());
}

AddNewFolderRowViewController* PreferencesWindowController::makeAddNewFolderRow()
{
    auto* row = new AddNewFolderRowViewController(darkColor(), this);
    QObject::connect(row, &RowViewController::plusButtonClicked, this, &PreferencesWindowController::plusButtonClicked);
    return row;
}

FolderRowViewController* PreferencesWindowController::makeFolderRow()
{
    auto* row = new FolderRowViewController(darkColor(), lightColor(), this);
    QObject::connect(row, &RowViewController::plusButtonClicked, this, &PreferencesWindowController::plusButtonClicked);
    QObject::connect(row, &FolderRowViewController::minusButtonClicked, this, [this, row] { minusButtonClicked(row); });
    return row;
}

void PreferencesWindowController::plusButtonClicked()
{
    noteInput();
    // A plus that is still fading out as the list changes meant the same as the
    // one now at the end: add a folder after the last.
    finishAnimations();
    if (!_rowViewControllers.empty()) {
        chooseNewFolderFromViewController(_rowViewControllers.back());
    }
}

void PreferencesWindowController::minusButtonClicked(RowViewController* row)
{
    noteInput();
    // A second click on a row that is already closing finds it gone.
    finishAnimations();
    if (isListed(row)) {
        removeFolder(row);
    }
}

void PreferencesWindowController::refreshRowsContainer()
{
    finishAnimations();
    std::vector<RowViewController*> rows;
    std::vector<StringAndBoolean> entries;
    if (BookmarkHelper::numberOfStoredUrls() > 0) {
        entries = BookmarkHelper::resolvePathsOrOldPathsWhereResolutionFailed();
    }
    if (entries.empty()) {
        rows.push_back(makeAddNewFolderRow());
    } else {
        std::vector<FolderRowViewController*> newFolderRows;
        for (const StringAndBoolean& entry : entries) {
            auto* row = makeFolderRow();
            row->setNewPath(entry);
            newFolderRows.push_back(row);
            rows.push_back(row);
        }
        AlternatingBackgroundsHelper::updateAlternatingBackgroundsForObjectsInArray(
            newFolderRows, RowBackgroundDark, RowBackgroundLight);
        for (std::size_t k = 0; k + 1 < newFolderRows.size(); ++k) {
            newFolderRows[k]->plusButton()->setHidden(true);
        }
    }
    std::vector<CollapsibleView*> views;
    views.reserve(rows.size());
    for (RowViewController* row : rows) {
        views.push_back(row->view());
    }
    _window->rowsContainer->resetWithRows(views);
    setRowViewControllers(std::move(rows));
}

void PreferencesWindowController::removeFolder(RowViewController* row)
{
    finishAnimations();
    const auto checkCounts = [this] {
        UFW_CHECK(_rowViewControllers.size() == BookmarkHelper::numberOfStoredUrls()
                && static_cast<int>(_rowViewControllers.size()) == containerSubviewCount(),
            "same count expected");
    };
    checkCounts();
    const std::size_t count = _rowViewControllers.size();
    UFW_CHECK(count > 0, "positive count expected");
    RowsContainer* container = _window->rowsContainer;
    if (count == 1) {
        auto* addRow = makeAddNewFolderRow();
        // The list and the bookmarks change at once; the rows cross-fade on screen.
        BookmarkHelper::removeAllData();
        _rowViewControllers = { addRow };
        container->replaceSingleRowWithRow(addRow->view(), [this, row] {
            row->deleteLater();
            UFW_CHECK(_rowViewControllers.size() == 1 && BookmarkHelper::numberOfStoredUrls() == 0
                    && containerSubviewCount() == 1,
                "invalid count");
            settled();
        });
        addRow->plusButton()->setFocus();
        dumpState("removeFolder");
        return;
    }
    UFW_CHECK(count > 1, "invalid count");
    const auto found = std::find(_rowViewControllers.begin(), _rowViewControllers.end(), row);
    UFW_CHECK(found != _rowViewControllers.end(), "row should be found");
    const auto index = static_cast<std::size_t>(found - _rowViewControllers.begin());
    QWidget* fadeInView = nullptr;
    auto* neighbour
        = qobject_cast<FolderRowViewController*>(_rowViewControllers[index + 1 < count ? index + 1 : index - 1]);
    UFW_CHECK(neighbour != nullptr, "invalid class");
    if (index == count - 1) {
        fadeInView = neighbour->plusButton();
        fadeInView->setHidden(false);
    }
    // The keyboard stays in the list: on the minus that takes this one's place.
    if (row->view()->isAncestorOf(QApplication::focusWidget())) {
        neighbour->minusButton()->setFocus();
    }
    // The list and the bookmarks change at once; the row closes on screen.
    BookmarkHelper::removeUrlAtIndex(index);
    std::vector<RowViewController*> remaining = _rowViewControllers;
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(index));
    _rowViewControllers = remaining;
    alternateBackgrounds();
    container->removeRowAtIndex(index, fadeInView, [this, row, checkCounts] {
        row->deleteLater();
        checkCounts();
        settled();
    });
    dumpState("removeFolder");
}

void PreferencesWindowController::chooseNewFolderFromViewController(RowViewController* rowViewController)
{
    UFW_CHECK(rowViewController != nullptr, "non-nil object expected");
    UFW_CHECK(!_rowViewControllers.empty() && _rowViewControllers.back() == rowViewController,
        "invalid object, since plus button is only on the last row");
    if (qobject_cast<AddNewFolderRowViewController*>(rowViewController) != nullptr) {
        UFW_CHECK(_rowViewControllers.size() == 1, "invalid count");
    }
    if (_folderChooser) {
        _folderChooser->raise();
        return;
    }
    auto* chooser = new FolderChooserDialog(_window.get());
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setAttribute(Qt::WA_DeleteOnClose, false);
    _folderChooser = chooser;
    QPointer<RowViewController> row(rowViewController);
    QObject::connect(chooser, &QDialog::finished, this, [this, chooser, row](int result) {
        std::vector<std::string> paths;
        for (const QString& file : chooser->selectedFiles()) {
            paths.push_back(QFile::encodeName(file).toStdString());
        }
        // At once (the chooser has already closed): a key pressed right after it goes
        // to the list as it is then, and may open the next chooser.
        _folderChooser.clear();
        chooser->deleteLater();
        // The keyboard goes back to the window, as after any sheet.
        _window->activateWindow();
        if (row) {
            folderChooserDidEnd(row, result, paths);
        }
    });
    chooser->open();
    dumpState("chooser");
}

void PreferencesWindowController::folderChooserDidEnd(
    RowViewController* rowViewController, int result, const std::vector<std::string>& paths)
{
    finishAnimations();
    if (result == 0) {
        return;
    }
    UFW_CHECK(paths.size() == 1, "only one URL expected");
    if (!BookmarkHelper::addUrl(paths.front())) {
        nsLog("Unable to add URL after closing open dialog");
        return;
    }
    auto* newRow = makeFolderRow();
    newRow->setNewPath(StringAndBoolean(paths.front(), true));
    RowsContainer* container = _window->rowsContainer;
    if (qobject_cast<AddNewFolderRowViewController*>(rowViewController) != nullptr) {
        AlternatingBackgroundsHelper::updateAlternatingBackgroundsForObjectsInArray(
            std::vector<FolderRowViewController*> { newRow }, RowBackgroundDark, RowBackgroundLight);
        _rowViewControllers = { newRow };
        container->replaceSingleRowWithRow(newRow->view(), [this, rowViewController] {
            // The add row goes only after the cross-fade that still shows it.
            rowViewController->deleteLater();
            UFW_CHECK(BookmarkHelper::numberOfStoredUrls() == 1, "invalid number of urls");
            UFW_CHECK(containerSubviewCount() == 1, "one subview expected");
            settled();
        });
    } else {
        auto* previous = qobject_cast<FolderRowViewController*>(rowViewController);
        UFW_CHECK(previous != nullptr, "invalid class");
        const std::size_t count = _rowViewControllers.size();
        _rowViewControllers.push_back(newRow);
        alternateBackgrounds();
        QPointer<FolderRowViewController> above(previous);
        container->addNewRow(newRow->view(), count - 1, previous->plusButton(), [this, above] {
            if (above) {
                above->plusButton()->setHidden(true);
            }
            UFW_CHECK(_rowViewControllers.size() == BookmarkHelper::numberOfStoredUrls()
                    && static_cast<int>(_rowViewControllers.size()) == containerSubviewCount(),
                "counts should match");
            settled();
        });
    }
    // The keyboard on the new row's plus, ready for the next folder.
    newRow->plusButton()->setFocus();
    dumpState("addFolder");
}

// ---- layout ----

void PreferencesWindowController::setLayoutForUnfogwinder()
{
    _window->deleteAfterEncryptionGroup->setHidden(true);
}

void PreferencesWindowController::setLayoutForDeleteFogwoundFileAfterDecryption(bool on, bool animate)
{
    _window->decryptionTrashSection->setOpen(on, animate);
}

void PreferencesWindowController::setLayoutForDeleteOriginalItemsAfterEncryption(bool on, bool animate)
{
    _window->encryptionTrashSection->setOpen(on, animate);
}

void PreferencesWindowController::setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(bool alwaysAsk, bool animate)
{
    PreferencesWindow& w = *_window;
    // The encryptor's box stays out of sight; the decryptor's comes and goes with the list.
    w.haveSpecificallyFogwinderBox->setHidden(true);
    w.haveSpecificallyUnfogwinderBox->setHidden(false);
    w.folderListSection->setOpen(!alwaysAsk, animate);
}

} // namespace ufw

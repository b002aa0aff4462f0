#include "PreferencesWindowController.h"

#include "AddNewFolderRowViewController.h"
#include "AlternatingBackgroundsHelper.h"
#include "AlwaysAskHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BookmarkHelper.h"
#include "BuildInfo.h"
#include "ColorDarken.h"
#include "FolderChooserDialog.h"
#include "FolderRowViewController.h"
#include "InternalInconsistency.h"
#include "LaunchAtLoginHelper.h"
#include "Log.h"
#include "PreferencesStateDump.h"
#include "PreferencesWindow.h"
#include "ProgressAnimation.h"
#include "QuestionButton.h"
#include "RowsContainer.h"
#include "ScreenUpdates.h"
#include "ViewAlpha.h"
#include "ViewAutoresizing.h"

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
#include <cmath>

namespace ufw {

namespace {

// Layout numbers, in points.
constexpr double kLocationGapBelowDeleteCheckBoxOff = 47;
constexpr double kLocationGapBelowDeleteCheckBoxOn = 72;
constexpr double kDecryptionGapBelowEncryptionCheckBoxOff = 26;
constexpr double kDecryptionGapBelowEncryptionCheckBoxOn = 111;
constexpr double kLocationLabelYAlwaysAsk = 95;

using Group = std::vector<QWidget*>;

enum class Edge { top, bottom };

void pin(const Group& group, Edge edge, bool fixed)
{
    for (QWidget* view : group) {
        if (edge == Edge::top) {
            fixTopEdge(view, fixed);
        } else {
            fixBottomEdge(view, fixed);
        }
    }
}

// The window frame resized step by step over the time the platform takes for
// such a change (0.2 seconds per 150 points).
class WindowResizeAnimation : public ProgressAnimation {
public:
    WindowResizeAnimation(QRect from, QRect to, std::function<void(const QRect&)> apply)
        : ProgressAnimation(std::max(0.05, 0.2 * std::abs(to.height() - from.height()) / 150.0))
        , _from(from)
        , _to(to)
        , _apply(std::move(apply))
    { }

    void setCurrentProgress(float progress) override
    {
        ProgressAnimation::setCurrentProgress(progress);
        const double value = currentValue();
        const auto mix = [value](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * value)); };
        _apply(QRect(mix(_from.x(), _to.x()), mix(_from.y(), _to.y()), mix(_from.width(), _to.width()),
            mix(_from.height(), _to.height())));
    }

private:
    QRect _from;
    QRect _to;
    std::function<void(const QRect&)> _apply;
};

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

struct PreferencesWindowController::Impl {
    PreferencesWindowController* self = nullptr;
    std::vector<RowViewController*> rowViewControllers;
    PreferencesWindow* window = nullptr;
    Group launchAtLoginGroup;
    Group deleteAfterEncryptionGroup;
    Group deleteAfterDecryptionGroup;
    Group locationGroup;
    QPointer<FolderChooserDialog> folderChooser;
    QPointer<QMessageBox> launchAtLoginAlert;
    PreferencesStateDump stateDump;
    const char* pendingDumpEvent = nullptr;
    std::unique_ptr<ProgressAnimation> windowResize;

    [[nodiscard]] Group allGroups() const
    {
        Group all = launchAtLoginGroup;
        all.insert(all.end(), deleteAfterEncryptionGroup.begin(), deleteAfterEncryptionGroup.end());
        all.insert(all.end(), deleteAfterDecryptionGroup.begin(), deleteAfterDecryptionGroup.end());
        all.insert(all.end(), locationGroup.begin(), locationGroup.end());
        return all;
    }

    [[nodiscard]] int containerSubviewCount() const
    {
        int count = 0;
        for (QObject* child : window->rowsContainer->children()) {
            if (qobject_cast<QWidget*>(child) != nullptr) {
                ++count;
            }
        }
        return count;
    }

    [[nodiscard]] QColor lightColor() const
    {
        return darkenedByPercentage(window->palette().color(QPalette::Window), 0.0);
    }
    [[nodiscard]] QColor darkColor() const
    {
        return darkenedByPercentage(window->palette().color(QPalette::Window), 0.05);
    }

    [[nodiscard]] std::vector<FolderRowViewController*> folderRows() const
    {
        std::vector<FolderRowViewController*> rows;
        for (RowViewController* row : rowViewControllers) {
            if (auto* folderRow = qobject_cast<FolderRowViewController*>(row)) {
                rows.push_back(folderRow);
            }
        }
        return rows;
    }

    void alternateBackgrounds() const
    {
        AlternatingBackgroundsHelper::updateAlternatingBackgroundsForObjectsInArray(
            folderRows(), RowBackgroundDark, RowBackgroundLight);
    }

    // Replaces the list; the rows that leave it go once their clicks are over.
    void setRowViewControllers(std::vector<RowViewController*> rows)
    {
        for (RowViewController* old : rowViewControllers) {
            if (std::find(rows.begin(), rows.end(), old) == rows.end()) {
                old->deleteLater();
            }
        }
        rowViewControllers = std::move(rows);
    }

    [[nodiscard]] bool isListed(const RowViewController* row) const
    {
        return std::find(rowViewControllers.begin(), rowViewControllers.end(), row) != rowViewControllers.end();
    }

    // ---- window frame ----

    [[nodiscard]] QMargins frameMargins() const
    {
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom());
    }

    static FrameRect toFrameRect(const QRect& rect)
    {
        return FrameRect { static_cast<double>(rect.x()), static_cast<double>(-(rect.y() + rect.height())),
            static_cast<double>(rect.width()), static_cast<double>(rect.height()) };
    }

    static QRect toQRect(const FrameRect& frame)
    {
        const int height = static_cast<int>(std::lround(frame.height));
        return QRect(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(-frame.y)) - height,
            static_cast<int>(std::lround(frame.width)), height);
    }

    [[nodiscard]] FrameRect windowFrame() const { return toFrameRect(window->geometry().marginsAdded(frameMargins())); }

    // Moves and resizes the content, applying the controls' autoresizing masks.
    void applyClientGeometry(const QRect& client)
    {
        const int oldHeight = window->height();
        resizeSubviewsVertically(window, oldHeight, client.height());
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setGeometry(client);
        window->setFixedSize(client.size());
        self->refreshScrollView();
    }

    // Sets the frame, animated from the main loop when asked and shown; `then`
    // runs once the window has it.
    void setWindowFrame(const FrameRect& frame, bool animate, std::function<void()> then = {})
    {
        finishWindowResize();
        const QRect client = toQRect(frame).marginsRemoved(frameMargins());
        if (client != window->geometry() && animate && window->isVisible()) {
            windowResize = std::make_unique<WindowResizeAnimation>(
                window->geometry(), client, [this](const QRect& step) { applyClientGeometry(step); });
            windowResize->startAnimation([this, then = std::move(then)] {
                windowResize.reset();
                if (then) {
                    then();
                }
                settled();
            });
            return;
        }
        if (client != window->geometry()) {
            applyClientGeometry(client);
        }
        if (then) {
            then();
        }
    }

    // Grows or shrinks the window by `delta` at its bottom edge, within the screen.
    void changeHeightBy(double delta, bool animate, std::function<void()> then = {})
    {
        const FrameRect changed = WindowFrameGeometry::frameWithHeightChangedBy(windowFrame(), delta);
        setWindowFrame(self->frameAvoidingOffScreen(changed), animate, std::move(then));
    }

    // A layout change asked for while the window still resizes starts from the end of that resize.
    void finishWindowResize()
    {
        while (windowResize && windowResize->isRunning()) {
            windowResize->finishNow();
        }
        windowResize.reset();
    }

    // A change asked for while another is still on screen starts from the end of that one.
    void finishAnimations()
    {
        window->rowsContainer->finishAnimation();
        finishWindowResize();
    }

    [[nodiscard]] bool isAnimating() const
    {
        return (windowResize && windowResize->isRunning()) || window->rowsContainer->isAnimating();
    }

    // The state is written once the change it follows has ended on screen.
    void dumpState(const char* event)
    {
        if (isAnimating()) {
            pendingDumpEvent = event;
            return;
        }
        pendingDumpEvent = nullptr;
        stateDump.write(*window, event, rowViewControllers);
    }
    // An animation ended: a state waiting for it is written when none runs any more.
    void settled()
    {
        if (pendingDumpEvent != nullptr && !isAnimating()) {
            dumpState(pendingDumpEvent);
        }
    }
};

PreferencesWindowController::PreferencesWindowController(QObject* parent)
    : QObject(parent)
    , _impl(std::make_unique<Impl>())
{
    Impl& d = *_impl;
    d.self = this;
    // 1. The layout.
    d.window = new PreferencesWindow;
    PreferencesWindow& w = *d.window;

    // 2. The window's own signals (the rows are connected as they are made).
    QObject::connect(&w, &PreferencesWindow::willClose, this, [this] { selfWindowWillClose(); });
    QObject::connect(w.fogwinderQuestionButton, &ImageButton::clicked, this,
        [this] { _impl->window->questionButtonFogwinderWindow->open(); });
    QObject::connect(w.unfogwinderQuestionButton, &ImageButton::clicked, this,
        [this] { _impl->window->questionButtonUnfogwinderWindow->open(); });
    QObject::connect(w.rowsContainer, &RowsContainer::animationStepLaidOut, this,
        [this] { setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(false, false); });
    QObject::connect(&w, &PreferencesWindow::didResize, this, [this] { refreshScrollView(); });

    // Control actions.
    QObject::connect(w.launchAtLoginCheckBox, &QCheckBox::clicked, this,
        [this] { launchAtLogin(_impl->window->launchAtLoginCheckBox); });
    QObject::connect(w.deleteFogwoundFileAfterDecryptionCheckBox, &QCheckBox::clicked, this,
        [this] { deleteFogwoundFileAfterDecryption(_impl->window->deleteFogwoundFileAfterDecryptionCheckBox); });
    QObject::connect(w.moveToTrashOnlyAfterDecryptionCheckBox, &QCheckBox::clicked, this,
        [this] { moveToTrashAfterDecryption(_impl->window->moveToTrashOnlyAfterDecryptionCheckBox); });
    QObject::connect(w.alwaysAskRadioButton, &QRadioButton::clicked, this,
        [this] { alwaysAsk(_impl->window->alwaysAskRadioButton); });
    QObject::connect(w.sourceFolderRadioButton, &QRadioButton::clicked, this,
        [this] { sourceFolder(_impl->window->sourceFolderRadioButton); });
    QObject::connect(w.questionButtonFogwinderWindow->closeButton(), &QPushButton::clicked, this, [this] {
        closeButtonInQuestionButtonFogwinderWindow(_impl->window->questionButtonFogwinderWindow->closeButton());
    });
    QObject::connect(w.questionButtonUnfogwinderWindow->closeButton(), &QPushButton::clicked, this, [this] {
        closeButtonInQuestionButtonUnfogwinderWindow(_impl->window->questionButtonUnfogwinderWindow->closeButton());
    });
    QObject::connect(w.deleteOriginalItemsAfterEncryptionCheckBox, &QCheckBox::clicked, this,
        [this] { deleteOriginalItemsAfterEncryption(_impl->window->deleteOriginalItemsAfterEncryptionCheckBox); });
    QObject::connect(w.moveToTrashOnlyAfterEncryptionCheckBox, &QCheckBox::clicked, this,
        [this] { moveToTrashAfterEncryption(_impl->window->moveToTrashOnlyAfterEncryptionCheckBox); });

    // 3. Groups.
    d.launchAtLoginGroup = { w.launchAtLoginCheckBox };
    d.deleteAfterEncryptionGroup = { w.deleteOriginalItemsAfterEncryptionCheckBox, w.beVeryCarefulLabel,
        w.moveToTrashOnlyAfterEncryptionCheckBox };
    d.deleteAfterDecryptionGroup
        = { w.deleteFogwoundFileAfterDecryptionCheckBox, w.moveToTrashOnlyAfterDecryptionCheckBox };
    d.locationGroup = { w.locationOfLabel, w.alwaysAskRadioButton, w.sourceFolderRadioButton, w.thisFeatureLabel,
        w.haveSpecificallyFogwinderBox, w.haveSpecificallyUnfogwinderBox, w.fogwinderQuestionButton,
        w.unfogwinderQuestionButton };

    // 4. Launch at login.
    w.launchAtLoginCheckBox->setChecked(
        LaunchAtLoginHelper::appIsSetToLaunchAtLoginBasedOnLoginHelperBundleIdentifier(launcherIdentifier()));

    // 5. Without the encryption side.
    setLayoutForUnfogwinder();

    // 6. Deletion after decryption.
    if (!AutomaticDeletionHelper::deleteAfterDecryption()) {
        w.deleteFogwoundFileAfterDecryptionCheckBox->setChecked(false);
        setLayoutForDeleteFogwoundFileAfterDecryption(false, false);
    } else {
        w.deleteFogwoundFileAfterDecryptionCheckBox->setChecked(true);
        w.moveToTrashOnlyAfterDecryptionCheckBox->setChecked(AutomaticDeletionHelper::moveToTrashAfterDecryption());
        setLayoutForDeleteFogwoundFileAfterDecryption(true, false);
    }

    // 7.
    w.locationOfLabel->setText(tr("Location of decrypted data:"));

    // 8. Location of decrypted data.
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

    // 9. Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        QRect client = w.geometry();
        client.moveCenter(available.center());
        w.move(client.topLeft());
    }
    d.dumpState("init");
}

PreferencesWindowController::~PreferencesWindowController()
{
    _impl->windowResize.reset();
    for (RowViewController* row : _impl->rowViewControllers) {
        delete row;
    }
    _impl->rowViewControllers.clear();
    delete _impl->window;
}

void PreferencesWindowController::showWindow()
{
    PreferencesWindow* window = _impl->window;
    window->show();
    window->raise();
    window->activateWindow();
    _impl->dumpState("show");
}

bool PreferencesWindowController::isWindowVisible() const
{
    return _impl->window->isVisible();
}

bool PreferencesWindowController::isAnimating() const
{
    return _impl->isAnimating();
}

PreferencesWindow* PreferencesWindowController::window() const
{
    return _impl->window;
}

const std::vector<RowViewController*>& PreferencesWindowController::rowViewControllers() const
{
    return _impl->rowViewControllers;
}

FolderChooserDialog* PreferencesWindowController::openFolderChooser() const
{
    return _impl->folderChooser.data();
}

QMessageBox* PreferencesWindowController::openLaunchAtLoginAlert() const
{
    return _impl->launchAtLoginAlert.data();
}

// ---- actions ----

void PreferencesWindowController::launchAtLogin(QAbstractButton* sender)
{
    auto* checkBox = qobject_cast<QCheckBox*>(sender);
    UFW_CHECK(checkBox != nullptr, "invalid checkbox state");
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
    _impl->dumpState("launchAtLogin");
}

void PreferencesWindowController::deleteFogwoundFileAfterDecryption(QAbstractButton* sender)
{
    _impl->finishAnimations();
    const bool on = sender->isChecked();
    AutomaticDeletionHelper::setDeleteAfterDecryption(on);
    if (on) {
        _impl->window->moveToTrashOnlyAfterDecryptionCheckBox->setChecked(false);
        AutomaticDeletionHelper::setMoveToTrashAfterDecryption(false);
    }
    setLayoutForDeleteFogwoundFileAfterDecryption(on, true);
    _impl->dumpState("deleteFogwoundFileAfterDecryption");
}

void PreferencesWindowController::moveToTrashAfterDecryption(QAbstractButton* sender)
{
    AutomaticDeletionHelper::setMoveToTrashAfterDecryption(sender->isChecked());
    _impl->dumpState("moveToTrashAfterDecryption");
}

void PreferencesWindowController::alwaysAsk(QAbstractButton* /*sender*/)
{
    _impl->finishAnimations();
    AlwaysAskHelper::setAlwaysAsk(true);
    _impl->window->alwaysAskRadioButton->setChecked(true);
    _impl->window->sourceFolderRadioButton->setChecked(false);
    setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(true, true);
    _impl->dumpState("alwaysAsk");
}

void PreferencesWindowController::sourceFolder(QAbstractButton* /*sender*/)
{
    _impl->finishAnimations();
    AlwaysAskHelper::setAlwaysAsk(false);
    _impl->window->alwaysAskRadioButton->setChecked(false);
    _impl->window->sourceFolderRadioButton->setChecked(true);
    refreshRowsContainer();
    setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(false, true);
    _impl->dumpState("sourceFolder");
}

void PreferencesWindowController::closeButtonInQuestionButtonFogwinderWindow(QAbstractButton* /*sender*/)
{
    closeHelpSheet(_impl->window->questionButtonFogwinderWindow, _impl->window);
}

void PreferencesWindowController::closeButtonInQuestionButtonUnfogwinderWindow(QAbstractButton* /*sender*/)
{
    closeHelpSheet(_impl->window->questionButtonUnfogwinderWindow, _impl->window);
}

void PreferencesWindowController::deleteOriginalItemsAfterEncryption(QAbstractButton* sender)
{
    _impl->finishAnimations();
    const bool on = sender->isChecked();
    AutomaticDeletionHelper::setDeleteAfterEncryption(on);
    if (on) {
        _impl->window->moveToTrashOnlyAfterEncryptionCheckBox->setChecked(false);
        AutomaticDeletionHelper::setMoveToTrashAfterEncryption(false);
    }
    setLayoutForDeleteOriginalItemsAfterEncryption(on, true);
}

void PreferencesWindowController::moveToTrashAfterEncryption(QAbstractButton* sender)
{
    AutomaticDeletionHelper::setMoveToTrashAfterEncryption(sender->isChecked());
}

// A window-modal alert that names what is missing, so that the box that put
// itself back is not the only sign.
void PreferencesWindowController::showLaunchAtLoginFailure(bool enabling)
{
    Impl& d = *_impl;
    if (d.launchAtLoginAlert) {
        d.launchAtLoginAlert->close();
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
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Launch at Login"), text, QMessageBox::Ok, d.window);
    alert->setObjectName(QStringLiteral("launchAtLoginAlert"));
    alert->setInformativeText(details);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose, true);
    d.launchAtLoginAlert = alert;
    alert->open();
}

// ---- observers ----

void PreferencesWindowController::selfWindowWillClose()
{
    if (AlwaysAskHelper::alwaysAsk()) {
        BookmarkHelper::removeAllData();
    }
    _impl->dumpState("close");
}

// ---- folder list ----

AddNewFolderRowViewController* PreferencesWindowController::makeAddNewFolderRow()
{
    auto* row = new AddNewFolderRowViewController(_impl->darkColor(), this);
    QObject::connect(row, &RowViewController::plusButtonClicked, this, [this, row] {
        // A row that has left the list waits only for its click to end; while the
        // list changes, clicks wait for nothing (the rows are on the move).
        if (_impl->isListed(row) && !_impl->isAnimating()) {
            chooseNewFolderFromViewController(row);
        }
    });
    return row;
}

FolderRowViewController* PreferencesWindowController::makeFolderRow()
{
    auto* row = new FolderRowViewController(_impl->darkColor(), _impl->lightColor(), this);
    QObject::connect(row, &RowViewController::plusButtonClicked, this, [this, row] {
        if (_impl->isListed(row) && !_impl->isAnimating()) {
            chooseNewFolderFromViewController(row);
        }
    });
    QObject::connect(row, &FolderRowViewController::minusButtonClicked, this, [this, row] {
        if (_impl->isListed(row) && !_impl->isAnimating()) {
            removeFolder(row);
        }
    });
    return row;
}

void PreferencesWindowController::refreshRowsContainer()
{
    Impl& d = *_impl;
    d.finishAnimations();
    std::vector<RowViewController*> rows;
    std::vector<StringAndBoolean> entries;
    if (BookmarkHelper::numberOfStoredUrls() > 0) {
        entries = BookmarkHelper::resolvePathsOrOldPathsWhereResolutionFailed();
    }
    if (entries.empty()) {
        rows.push_back(makeAddNewFolderRow());
    } else {
        std::vector<FolderRowViewController*> folderRows;
        for (const StringAndBoolean& entry : entries) {
            auto* row = makeFolderRow();
            row->setNewPath(entry);
            folderRows.push_back(row);
            rows.push_back(row);
        }
        AlternatingBackgroundsHelper::updateAlternatingBackgroundsForObjectsInArray(
            folderRows, RowBackgroundDark, RowBackgroundLight);
        for (std::size_t k = 0; k + 1 < folderRows.size(); ++k) {
            folderRows[k]->plusButton()->setHidden(true);
        }
    }
    std::vector<FullHeightView*> views;
    views.reserve(rows.size());
    for (RowViewController* row : rows) {
        views.push_back(row->view());
    }
    d.window->rowsContainer->resetWithRows(views);
    d.setRowViewControllers(std::move(rows));
}

void PreferencesWindowController::removeFolder(RowViewController* row)
{
    Impl& d = *_impl;
    d.finishAnimations();
    const auto checkCounts = [&d] {
        UFW_CHECK(d.rowViewControllers.size() == BookmarkHelper::numberOfStoredUrls()
                && static_cast<int>(d.rowViewControllers.size()) == d.containerSubviewCount(),
            "same count expected");
    };
    checkCounts();
    const std::size_t count = d.rowViewControllers.size();
    UFW_CHECK(count > 0, "positive count expected");
    if (count == 1) {
        auto* addRow = makeAddNewFolderRow();
        d.window->rowsContainer->replaceSingleRowWithRow(addRow->view(), [&d, addRow] {
            BookmarkHelper::removeAllData();
            d.setRowViewControllers({ addRow });
            UFW_CHECK(d.rowViewControllers.size() == 1 && BookmarkHelper::numberOfStoredUrls() == 0
                    && d.containerSubviewCount() == 1,
                "invalid count");
            d.settled();
        });
        d.dumpState("removeFolder");
        return;
    }
    UFW_CHECK(count > 1, "invalid count");
    const auto found = std::find(d.rowViewControllers.begin(), d.rowViewControllers.end(), row);
    UFW_CHECK(found != d.rowViewControllers.end(), "row should be found");
    const std::size_t index = static_cast<std::size_t>(found - d.rowViewControllers.begin());
    QWidget* fadeInView = nullptr;
    if (index == count - 1) {
        auto* previous = qobject_cast<FolderRowViewController*>(d.rowViewControllers[index - 1]);
        UFW_CHECK(previous != nullptr, "invalid class");
        ScreenUpdatesDisabled screenUpdatesDisabled;
        fadeInView = previous->plusButton();
        setAlphaValue(fadeInView, 0.0);
        fadeInView->setHidden(false);
    }
    d.window->rowsContainer->removeRowAtIndex(index, fadeInView, [&d, row, checkCounts] {
        const auto at = std::find(d.rowViewControllers.begin(), d.rowViewControllers.end(), row);
        UFW_CHECK(at != d.rowViewControllers.end(), "row should be found");
        BookmarkHelper::removeUrlAtIndex(static_cast<std::size_t>(at - d.rowViewControllers.begin()));
        std::vector<RowViewController*> remaining = d.rowViewControllers;
        remaining.erase(remaining.begin() + (at - d.rowViewControllers.begin()));
        d.setRowViewControllers(std::move(remaining));
        d.alternateBackgrounds();
        checkCounts();
        d.settled();
    });
    d.dumpState("removeFolder");
}

void PreferencesWindowController::chooseNewFolderFromViewController(RowViewController* rowViewController)
{
    Impl& d = *_impl;
    UFW_CHECK(rowViewController != nullptr, "non-nil object expected");
    UFW_CHECK(!d.rowViewControllers.empty() && d.rowViewControllers.back() == rowViewController,
        "invalid object, since plus button is only on the last row");
    if (qobject_cast<AddNewFolderRowViewController*>(rowViewController) != nullptr) {
        UFW_CHECK(d.rowViewControllers.size() == 1, "invalid count");
    }
    if (d.folderChooser) {
        d.folderChooser->raise();
        return;
    }
    auto* chooser = new FolderChooserDialog(d.window);
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setAttribute(Qt::WA_DeleteOnClose, false);
    d.folderChooser = chooser;
    QPointer<RowViewController> row(rowViewController);
    QObject::connect(chooser, &QDialog::finished, this, [this, chooser, row](int result) {
        std::vector<std::string> paths;
        for (const QString& file : chooser->selectedFiles()) {
            paths.push_back(QFile::encodeName(file).toStdString());
        }
        // Completion runs once the chooser has closed and its signal has returned.
        QMetaObject::invokeMethod(
            this,
            [this, chooser, row, result, paths] {
                _impl->folderChooser.clear();
                chooser->deleteLater();
                if (row) {
                    folderChooserDidEnd(row, result, paths);
                }
            },
            Qt::QueuedConnection);
    });
    chooser->open();
    d.dumpState("chooser");
}

void PreferencesWindowController::folderChooserDidEnd(
    RowViewController* rowViewController, int result, const std::vector<std::string>& paths)
{
    Impl& d = *_impl;
    d.finishAnimations();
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
    if (qobject_cast<AddNewFolderRowViewController*>(rowViewController) != nullptr) {
        AlternatingBackgroundsHelper::updateAlternatingBackgroundsForObjectsInArray(
            std::vector<FolderRowViewController*> { newRow }, RowBackgroundDark, RowBackgroundLight);
        d.window->rowsContainer->replaceSingleRowWithRow(newRow->view(), [&d, newRow] {
            // The add row goes only after the cross-fade that still shows it.
            d.setRowViewControllers({ newRow });
            UFW_CHECK(BookmarkHelper::numberOfStoredUrls() == 1, "invalid number of urls");
            UFW_CHECK(d.containerSubviewCount() == 1, "one subview expected");
            d.settled();
        });
    } else {
        auto* previous = qobject_cast<FolderRowViewController*>(rowViewController);
        UFW_CHECK(previous != nullptr, "invalid class");
        const std::size_t count = d.rowViewControllers.size();
        std::vector<RowViewController*> rows = d.rowViewControllers;
        rows.push_back(newRow);
        d.setRowViewControllers(std::move(rows));
        d.alternateBackgrounds();
        QPointer<FolderRowViewController> above(previous);
        d.window->rowsContainer->addNewRow(newRow->view(), count - 1, previous->plusButton(), [&d, above] {
            if (above) {
                above->plusButton()->setHidden(true);
            }
            UFW_CHECK(d.rowViewControllers.size() == BookmarkHelper::numberOfStoredUrls()
                    && static_cast<int>(d.rowViewControllers.size()) == d.containerSubviewCount(),
                "counts should match");
            d.settled();
        });
    }
    d.dumpState("addFolder");
}

// ---- layout ----

void PreferencesWindowController::setLayoutForUnfogwinder()
{
    Impl& d = *_impl;
    PreferencesWindow& w = *d.window;
    for (QWidget* view : d.deleteAfterEncryptionGroup) {
        view->setHidden(true);
    }
    const double delta
        = -(w.yOf(w.deleteOriginalItemsAfterEncryptionCheckBox) - w.yOf(w.deleteFogwoundFileAfterDecryptionCheckBox));
    pin(d.launchAtLoginGroup, Edge::top, true);
    pin(d.deleteAfterEncryptionGroup, Edge::top, true);
    pin(d.deleteAfterDecryptionGroup, Edge::bottom, true);
    pin(d.locationGroup, Edge::bottom, true);
    d.changeHeightBy(delta, false);
    pin(d.launchAtLoginGroup, Edge::top, false);
    pin(d.deleteAfterEncryptionGroup, Edge::top, false);
    pin(d.deleteAfterDecryptionGroup, Edge::bottom, false);
    pin(d.locationGroup, Edge::bottom, false);
}

void PreferencesWindowController::setLayoutForDeleteFogwoundFileAfterDecryption(bool on, bool animate)
{
    Impl& d = *_impl;
    PreferencesWindow& w = *d.window;
    d.finishWindowResize();
    if (!on) {
        w.moveToTrashOnlyAfterDecryptionCheckBox->setHidden(true);
    }
    const double delta = w.scaled(on ? kLocationGapBelowDeleteCheckBoxOn : kLocationGapBelowDeleteCheckBoxOff)
        - (w.yOf(w.deleteFogwoundFileAfterDecryptionCheckBox) - w.yOf(w.locationOfLabel));
    const FrameRect oldFrame = d.windowFrame();
    const FrameRect proposed = WindowFrameGeometry::frameWithHeightChangedBy(oldFrame, delta);
    const FrameRect fitted = frameAvoidingOffScreen(proposed);
    Group topGroups = d.launchAtLoginGroup;
    topGroups.insert(topGroups.end(), d.deleteAfterEncryptionGroup.begin(), d.deleteAfterEncryptionGroup.end());
    topGroups.insert(topGroups.end(), d.deleteAfterDecryptionGroup.begin(), d.deleteAfterDecryptionGroup.end());
    const auto showTrashCheckBox = [&w, on] {
        if (on) {
            w.moveToTrashOnlyAfterDecryptionCheckBox->setHidden(false);
        }
    };
    pin(topGroups, Edge::top, true);
    pin(d.locationGroup, Edge::bottom, true);
    if (fitted.height == oldFrame.height + delta) {
        d.setWindowFrame(fitted, animate, [&d, topGroups, showTrashCheckBox] {
            pin(topGroups, Edge::top, false);
            pin(d.locationGroup, Edge::bottom, false);
            showTrashCheckBox();
        });
    } else {
        // The screen cuts the window: open the gap first, then cut the bottom.
        d.setWindowFrame(proposed, true, [&d, topGroups, fitted, showTrashCheckBox] {
            pin(topGroups, Edge::top, false);
            pin(d.locationGroup, Edge::bottom, false);
            pin(d.allGroups(), Edge::top, true);
            d.setWindowFrame(fitted, true, [&d, showTrashCheckBox] {
                pin(d.allGroups(), Edge::top, false);
                showTrashCheckBox();
            });
        });
    }
}

void PreferencesWindowController::setLayoutForDeleteOriginalItemsAfterEncryption(bool on, bool animate)
{
    Impl& d = *_impl;
    PreferencesWindow& w = *d.window;
    d.finishWindowResize();
    if (!on) {
        w.beVeryCarefulLabel->setHidden(true);
        w.moveToTrashOnlyAfterEncryptionCheckBox->setHidden(true);
    }
    const double delta
        = w.scaled(on ? kDecryptionGapBelowEncryptionCheckBoxOn : kDecryptionGapBelowEncryptionCheckBoxOff)
        - (w.yOf(w.deleteOriginalItemsAfterEncryptionCheckBox) - w.yOf(w.deleteFogwoundFileAfterDecryptionCheckBox));
    const FrameRect oldFrame = d.windowFrame();
    const FrameRect proposed = WindowFrameGeometry::frameWithHeightChangedBy(oldFrame, delta);
    const FrameRect fitted = frameAvoidingOffScreen(proposed);
    Group topGroups = d.launchAtLoginGroup;
    topGroups.insert(topGroups.end(), d.deleteAfterEncryptionGroup.begin(), d.deleteAfterEncryptionGroup.end());
    Group bottomGroups = d.deleteAfterDecryptionGroup;
    bottomGroups.insert(bottomGroups.end(), d.locationGroup.begin(), d.locationGroup.end());
    const auto showEncryptionControls = [&w, on] {
        if (on) {
            w.beVeryCarefulLabel->setHidden(false);
            w.moveToTrashOnlyAfterEncryptionCheckBox->setHidden(false);
        }
    };
    pin(topGroups, Edge::top, true);
    pin(bottomGroups, Edge::bottom, true);
    if (fitted.height == oldFrame.height + delta) {
        d.setWindowFrame(fitted, animate, [topGroups, bottomGroups, showEncryptionControls] {
            pin(topGroups, Edge::top, false);
            pin(bottomGroups, Edge::bottom, false);
            showEncryptionControls();
        });
    } else {
        d.setWindowFrame(proposed, true, [&d, topGroups, bottomGroups, fitted, showEncryptionControls] {
            pin(topGroups, Edge::top, false);
            pin(bottomGroups, Edge::bottom, false);
            pin(d.allGroups(), Edge::top, true);
            d.setWindowFrame(fitted, true, [&d, showEncryptionControls] {
                pin(d.allGroups(), Edge::top, false);
                showEncryptionControls();
            });
        });
    }
}

void PreferencesWindowController::setLayoutForLocationOfEncryptedOrDecryptedDataAlwaysAsk(bool alwaysAsk, bool animate)
{
    Impl& d = *_impl;
    PreferencesWindow& w = *d.window;
    d.finishWindowResize();
    // The scroll view's frame (2) does not grow with the font.
    const double aboveRowsContainer = w.scaled(WindowFrameGeometry::kScrollViewGapBelowLocationLabel) + 2
        + w.scaled(WindowFrameGeometry::kScrollViewY);
    const double target = alwaysAsk ? w.scaled(kLocationLabelYAlwaysAsk)
                                    : (w.rowsContainer != nullptr ? w.rowsContainer->height() : 0) + aboveRowsContainer;
    const double delta = target - w.yOf(w.locationOfLabel);
    const Group all = d.allGroups();
    pin(all, Edge::top, true);
    if (alwaysAsk) {
        w.thisFeatureLabel->setHidden(true);
        w.haveSpecificallyFogwinderBox->setHidden(true);
        w.haveSpecificallyUnfogwinderBox->setHidden(true);
        w.scrollView->setHidden(true);
    }
    d.changeHeightBy(delta, animate, [&w, all, alwaysAsk] {
        if (!alwaysAsk) {
            w.thisFeatureLabel->setHidden(false);
            w.haveSpecificallyUnfogwinderBox->setHidden(false);
            w.scrollView->setHidden(false);
        }
        pin(all, Edge::top, false);
    });
}

FrameRect PreferencesWindowController::frameAvoidingOffScreen(const FrameRect& frame) const
{
    QScreen* screen = _impl->window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return frame; // nowhere to fit it
    }
    return WindowFrameGeometry::frameAvoidingOffScreen(frame, Impl::toFrameRect(screen->availableGeometry()));
}

void PreferencesWindowController::refreshScrollView()
{
    PreferencesWindow& w = *_impl->window;
    const QRect current = w.scrollView->geometry();
    const FrameRect frame { static_cast<double>(current.x()), static_cast<double>(w.yOf(w.scrollView)),
        static_cast<double>(current.width()), static_cast<double>(current.height()) };
    const FrameRect refreshed
        = WindowFrameGeometry::refreshScrollView(frame, w.yOf(w.locationOfLabel), w.layoutScale());
    const int height = static_cast<int>(std::lround(refreshed.height));
    w.scrollView->setGeometry(
        current.x(), w.height() - static_cast<int>(std::lround(refreshed.y)) - height, current.width(), height);
    w.update();
}

FrameRect PreferencesWindowController::windowFrame() const
{
    return _impl->windowFrame();
}

} // namespace ufw

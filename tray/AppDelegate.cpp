#include "AppDelegate.h"

#include "AutomaticDeletionHelper.h"
#include "InternalInconsistency.h"
#include "LaunchInfoGatherer.h"
#include "SettingsStore.h"
#include "StatusItemController.h"

#include <QFile>

namespace ufw {

AppDelegate::AppDelegate(StatusItemController& statusItemController)
    : _statusItemController(statusItemController)
{ }

void AppDelegate::applicationWillFinishLaunching()
{
    _applicationDoneLaunching = false;
    _openedFiles.clear();
    _openedFilesChoice = DestinationChoice::usual;
    _openedFilesCollecting = true;
    // No software-update framework: "Check for Updates…" opens the releases page.
}

void AppDelegate::applicationOpenFiles(const QStringList& paths, DestinationChoice choice)
{
    UFW_CHECK(_openedFilesCollecting, "opened files array, possibly empty array, expected");
    if (_applicationDoneLaunching) {
        handleOpenedFiles(paths, choice);
    } else {
        _openedFiles.append(paths);
        _openedFilesChoice = choice;
    }
}

void AppDelegate::applicationDidFinishLaunching()
{
    LaunchInfoGatherer::recordLaunchOfThisVersionIfItHasNotBeenRecordedAlready();
    const bool firstLaunchDone = standardSettings().boolForKey(kFirstLaunchDoneUserDefault);
    const bool showFirstLaunchWindow = !firstLaunchDone && _openedFiles.isEmpty();
    _statusItemController.activateStatusItemAndShowFirstLaunchWindow(showFirstLaunchWindow);
    if (!firstLaunchDone) {
        standardSettings().setBool(kFirstLaunchDoneUserDefault, true);
    }
    _statusItemController.setUpTargetAndActionForUpdateMenuItem();
    _applicationDoneLaunching = true;
    if (!_openedFiles.isEmpty()) {
        handleOpenedFiles(_openedFiles, _openedFilesChoice);
    }
}

void AppDelegate::handleOpenedFiles(const QStringList& paths, DestinationChoice choice)
{
    if (paths.size() != 1 || !hasFogwoundExtension(QFile::encodeName(paths.front()).toStdString())) {
        return;
    }
    _statusItemController.handleOpen(QStringList { paths.front() }, choice);
}

} // namespace ufw

#pragma once

#include "DestinationChoice.h"

#include <QStringList>

namespace ufw {

class StatusItemController;

// Start-up of the tray application and files opened with it (from the file
// manager, the command line, or a second start handing its files over): an opened
// .fogwound file is handled as a drop on the icon.
// GUI thread only.
class AppDelegate {
public:
    explicit AppDelegate(StatusItemController& statusItemController);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // May come before or after launching has finished.
    // `choice`: where the results go ("Decrypt Here": next to the file).
    void applicationOpenFiles(const QStringList& paths, DestinationChoice choice = DestinationChoice::usual);
    // Hands exactly one opened .fogwound file to the controller as a drop.
    void handleOpenedFiles(const QStringList& paths, DestinationChoice choice = DestinationChoice::usual);

private:
    StatusItemController& _statusItemController;
    bool _applicationDoneLaunching = false;
    bool _openedFilesCollecting = false;
    QStringList _openedFiles;
    // How the files opened before the end of launching asked to be opened.
    DestinationChoice _openedFilesChoice = DestinationChoice::usual;
};

} // namespace ufw

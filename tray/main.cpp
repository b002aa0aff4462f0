// unfogwinder [FILE...]: the tray application. One instance per user; a later
// start hands its files to the running instance and exits.

#include "BuildInfo.h"
#include "JobJournal.h"
#include "Log.h"
#include "QSettingsStore.h"
#include "SettingsStore.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "TranslationLoader.h"
#include "TrayApplication.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void printUsage()
{
    std::fputs("Usage: unfogwinder [--here] [--menu] [FILE...]\n"
               "The tray application that decrypts .fogwound files. FILE is opened in the running\n"
               "instance (started if needed).\n"
               "  --here      decrypt FILE next to it, without asking for a folder, when its\n"
               "              folder is writable (\"Decrypt Here\" of the file manager)\n"
               "  --menu      open the status menu (of the running instance), for a desktop\n"
               "              shortcut: the keyboard's way to Decrypt File…, Preferences and Quit\n"
               "  --version   print the version and exit\n"
               "  --help      print this help and exit\n",
        stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered without a display.
    QStringList files;
    bool here = false;
    bool optionsEnded = false;
    bool showMenu = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!optionsEnded && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && std::strcmp(argument, "--version") == 0) {
            fmt::print("unfogwinder {}\n", ufw::build::kVersion);
            return 0;
        } else if (!optionsEnded && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
            printUsage();
            return 0;
        } else if (!optionsEnded && std::strcmp(argument, ufw::SingleInstance::kHereOption) == 0) {
            here = true;
        } else if (!optionsEnded && std::strcmp(argument, ufw::SingleInstance::kShowMenuOption) == 0) {
            showMenu = true;
        } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            // Toolkit options (-platform, -display, ...) are the toolkit's.
            continue;
        } else {
            // Names are bytes: keep them as the file system has them.
            files << QDir::cleanPath(QFileInfo(QFile::decodeName(argument)).absoluteFilePath());
        }
    }

    // Also the window class (StartupWMClass of the desktop file) and, as the display
    // name falls back to it, the tray item's title. No display name of its own: the
    // window system would append it to every window title ("Unfogwinder
    // Preferences — Unfogwinder"); our titles name the application already.
    QApplication::setApplicationName(QStringLiteral("Unfogwinder"));
    QApplication::setApplicationVersion(QString::fromLatin1(ufw::build::kVersion));
    QApplication::setOrganizationDomain(QStringLiteral("unfogwinder.org"));
    QApplication::setDesktopFileName(QString::fromLatin1(ufw::build::kBundleIdentifier));
    QApplication application(argc, argv);
    [[maybe_unused]] const bool translated = ufw::installTranslations(application);
    QApplication::setQuitOnLastWindowClosed(false);

    QPointer<ufw::TrayApplication> tray;
    ufw::SingleInstance instance;
    const auto choiceOf = [](bool nextToTheFile) {
        return nextToTheFile ? ufw::DestinationChoice::nextToTheFile : ufw::DestinationChoice::usual;
    };
    const bool listening
        = instance.listenForRequests([&tray, choiceOf](const ufw::SingleInstance::OpenRequest& request) {
              if (tray) {
                  tray->openFiles(request.paths, choiceOf(request.here), request.showMenu);
              }
          });
    if (!listening) {
        if (ufw::SingleInstance::sendRequest({ files, here, showMenu })) {
            return 0;
        }
        if (ufw::SingleInstance::isApplicationRunning()) {
            ufw::nsLog("Unable to hand the files to the running instance of Unfogwinder");
            return 1;
        }
        // Nobody runs, but the channel cannot be opened (an unusable runtime folder):
        // better a tray application without it than none.
        ufw::nsLog("Starting without the single-instance channel");
    }

    ufw::setStandardSettings(ufw::openUserSettingsStore());
    ufw::JobJournal::removeLeftoversOfDeadJobs();

    // The session ending or Ctrl+C: quit in order, so a running job is cancelled and
    // leaves the destination unchanged.
    ufw::TerminationSignals terminationSignals;
    QObject::connect(
        &terminationSignals, &ufw::TerminationSignals::terminationRequested, &application, [](int signalNumber) {
            ufw::nsLog("Quitting on signal {}", signalNumber);
            QCoreApplication::quit();
        });

    auto application_ = std::make_unique<ufw::TrayApplication>();
    tray = application_.get();
    application_->launch(files, choiceOf(here));
    if (showMenu) {
        application_->showStatusMenu();
    }
    const int status = QApplication::exec();
    application_.reset();
    ufw::standardSettings().synchronize();
    return status;
}

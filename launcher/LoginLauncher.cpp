#include "LoginLauncher.h"

// GIO first: its structures have fields that Qt's keyword macros would rename.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "BuildInfo.h"
#include "LaunchAtLoginHelper.h"
#include "Log.h"
#include "SingleInstance.h"

#include <QProcess>
#include <QString>

#include <filesystem>
#include <memory>

namespace ufw {
namespace {

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using DesktopAppInfoPtr = std::unique_ptr<GDesktopAppInfo, ObjectDeleter>;

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

// Starts the application through its installed desktop entry, as the session's
// launcher would. Logs the outcome.
void launchDesktopEntry(const std::string& fallbackDescription)
{
    DesktopAppInfoPtr info(g_desktop_app_info_new(LoginLauncher::kApplicationDesktopEntry));
    if (!info) {
        nsLog("Failed to launch app: {}", fallbackDescription);
        return;
    }
    const char* fileName = g_desktop_app_info_get_filename(info.get());
    const std::string entryPath = fileName ? fileName : LoginLauncher::kApplicationDesktopEntry;
    GError* rawError = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &rawError);
    std::unique_ptr<GError, ErrorDeleter> error(rawError);
    if (launched) {
        nsLog("Launched main app succcessfully: {}", entryPath);
    } else {
        nsLog("Failed to launch app: {}", entryPath);
    }
}

} // namespace

std::string LoginLauncher::mainApplicationPathForLauncher(const std::string& launcherPath)
{
    return std::filesystem::path(launcherPath).parent_path().parent_path().parent_path().string();
}

std::string LoginLauncher::mainExecutablePathForLauncher(
    const std::string& launcherPath, const std::string& mainExecutableFromLauncherDir)
{
    const std::string relative
        = mainExecutableFromLauncherDir.empty() ? build::kMainExecutableFromLauncherDir : mainExecutableFromLauncherDir;
    return (std::filesystem::path(launcherPath).parent_path() / relative).lexically_normal().string();
}

std::string LoginLauncher::buildTreeMainExecutablePathForLauncher(const std::string& launcherPath)
{
    return (std::filesystem::path(launcherPath).parent_path() / build::kBuildTreeMainExecutableFromLauncherDir)
        .lexically_normal()
        .string();
}

void LoginLauncher::applicationDidFinishLaunching(const std::string& launcherPath)
{
    if (SingleInstance::isApplicationRunning()) {
        return;
    }
    std::string mainExecutablePath = mainExecutablePathForLauncher(launcherPath);
    if (const std::string buildTree = buildTreeMainExecutablePathForLauncher(launcherPath);
        !LaunchAtLoginHelper::isExecutableFile(mainExecutablePath)
        && LaunchAtLoginHelper::isExecutableFile(buildTree)) {
        mainExecutablePath = buildTree;
    }
    if (QProcess::startDetached(QString::fromStdString(mainExecutablePath), {})) {
        nsLog("Launched executable within main app succcessfully: {}", mainExecutablePath);
        return;
    }
    launchDesktopEntry(kApplicationDesktopEntry);
}

} // namespace ufw

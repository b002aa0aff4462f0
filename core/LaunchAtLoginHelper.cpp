#include "LaunchAtLoginHelper.h"

#include "BuildInfo.h"
#include "Log.h"

#include <glib.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

namespace ufw {
namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
constexpr const char* kAutostartEnabledKey = "X-GNOME-Autostart-enabled";
// Login items start before panels and tray hosts; a short delay lets them appear.
constexpr int kAutostartDelaySeconds = 5;
constexpr const char* kLauncherPathVariable = "UNFOGWINDER_LAUNCHER_PATH";

struct KeyFileDeleter {
    void operator()(GKeyFile* keyFile) const { g_key_file_free(keyFile); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct GCharDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GCharPtr = std::unique_ptr<gchar, GCharDeleter>;

struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int descriptor)
        : fd(descriptor)
    { }
    ~FileDescriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeFolder()
{
    std::string home = environmentValue("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

// $XDG_CONFIG_HOME when it is an absolute path (relative ones are ignored), else ~/.config.
std::filesystem::path configurationHome()
{
    const std::string configured = environmentValue("XDG_CONFIG_HOME");
    if (!configured.empty() && configured.front() == '/') {
        return configured;
    }
    return std::filesystem::path(homeFolder()) / ".config";
}

bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// Creates the folder and missing parents (user-only, as for XDG base folders).
bool makeFolders(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder && !makeFolders(folder.parent_path())) {
        return false;
    }
    return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && std::filesystem::is_directory(folder, error));
}

std::string runningExecutablePath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

KeyFilePtr loadEntry(const std::string& path)
{
    KeyFilePtr keyFile(g_key_file_new());
    GError* rawError = nullptr;
    const gboolean loaded = g_key_file_load_from_file(keyFile.get(), path.c_str(),
        static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &rawError);
    ErrorPtr error(rawError);
    return loaded ? std::move(keyFile) : nullptr;
}

// Absent or unreadable keys give `fallback`.
bool booleanValue(GKeyFile* keyFile, const char* key, bool fallback)
{
    GError* rawError = nullptr;
    const gboolean value = g_key_file_get_boolean(keyFile, kGroup, key, &rawError);
    ErrorPtr error(rawError);
    return error ? fallback : value != FALSE;
}

bool writeEntry(const std::filesystem::path& entryPath, const std::string& launcherPath)
{
    if (!LaunchAtLoginHelper::isExecutableFile(launcherPath)) {
        return false;
    }
    KeyFilePtr keyFile(g_key_file_new());
    g_key_file_set_string(keyFile.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(keyFile.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, "Unfogwinder");
    g_key_file_set_string(keyFile.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_COMMENT, "Starts Unfogwinder at login");
    const std::string exec = LaunchAtLoginHelper::quotedExecArgument(launcherPath);
    g_key_file_set_string(keyFile.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
    // Once the launcher is gone (the package removed), sessions skip the entry.
    g_key_file_set_string(keyFile.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, launcherPath.c_str());
    g_key_file_set_string(keyFile.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_ICON, "org.unfogwinder.Unfogwinder");
    g_key_file_set_boolean(keyFile.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_key_file_set_boolean(keyFile.get(), kGroup, kAutostartEnabledKey, TRUE);
    g_key_file_set_integer(keyFile.get(), kGroup, "X-GNOME-Autostart-Delay", kAutostartDelaySeconds);
    g_key_file_set_string(keyFile.get(), kGroup, "X-KDE-autostart-after", "panel");

    if (!makeFolders(entryPath.parent_path())) {
        return false;
    }
    GError* rawError = nullptr;
    // Written to a temporary file and renamed over the old entry.
    const gboolean saved = g_key_file_save_to_file(keyFile.get(), entryPath.c_str(), &rawError);
    ErrorPtr error(rawError);
    return saved != FALSE;
}

// Rewrites the entry in place with Hidden=true: used when the folder does not let
// us remove it (a replacing write would need the folder too).
bool hideEntryInPlace(const std::filesystem::path& entryPath)
{
    KeyFilePtr keyFile = loadEntry(entryPath.string());
    if (!keyFile) {
        keyFile.reset(g_key_file_new());
    }
    g_key_file_set_boolean(keyFile.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, TRUE);
    gsize length = 0;
    GCharPtr data(g_key_file_to_data(keyFile.get(), &length, nullptr));
    if (!data) {
        return false;
    }
    FileDescriptor file(::open(entryPath.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) {
        return false;
    }
    std::string_view remaining(data.get(), length);
    while (!remaining.empty()) {
        const ssize_t written = ::write(file.fd, remaining.data(), remaining.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        remaining.remove_prefix(static_cast<std::size_t>(written));
    }
    return ::fsync(file.fd) == 0;
}

bool removeEntry(const std::filesystem::path& entryPath)
{
    // ENOTDIR: a component of the folder is a file, so no entry can exist.
    if (::unlink(entryPath.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) {
        return true;
    }
    return hideEntryInPlace(entryPath);
}

} // namespace

std::string LaunchAtLoginHelper::autostartEntryPath(const std::string& identifier)
{
    if (!isPlainFileName(identifier)) {
        return {};
    }
    return (configurationHome() / "autostart" / (identifier + ".desktop")).string();
}

bool LaunchAtLoginHelper::appIsSetToLaunchAtLoginBasedOnLoginHelperBundleIdentifier(const std::string& identifier)
{
    const std::string entryPath = autostartEntryPath(identifier);
    if (entryPath.empty()) {
        return false;
    }
    const KeyFilePtr keyFile = loadEntry(entryPath);
    if (!keyFile || !g_key_file_has_group(keyFile.get(), kGroup)) {
        return false; // missing, unreadable or no desktop entry: the session would not start it either
    }
    return !booleanValue(keyFile.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN, false)
        && booleanValue(keyFile.get(), kAutostartEnabledKey, true);
}

bool LaunchAtLoginHelper::setLaunchAtLogin(
    bool launchAtLogin, const std::string& identifier, const std::optional<std::string>& launcherPath)
{
    const std::string entryPath = autostartEntryPath(identifier);
    bool succeeded = false;
    if (!entryPath.empty()) {
        succeeded = launchAtLogin ? writeEntry(entryPath, launcherPath.value_or(launcherExecutablePath()))
                                  : removeEntry(entryPath);
    }
    if (!succeeded) {
        const std::string message = fmt::format(
            "SMLoginItemSetEnabled() failed when {} launch at login", launchAtLogin ? "enabling" : "disabling");
        nsLog("{}", message);
    }
    return succeeded;
}

std::string LaunchAtLoginHelper::launcherExecutablePath()
{
    const std::string configured = environmentValue(kLauncherPathVariable);
    if (!configured.empty()) {
        return configured;
    }
    const std::vector<std::string> candidates = launcherCandidatesForMainExecutable(runningExecutablePath());
    for (const std::string& candidate : candidates) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return candidates.empty() ? std::string() : candidates.front();
}

std::vector<std::string> LaunchAtLoginHelper::launcherCandidatesForMainExecutable(const std::string& mainExecutablePath)
{
    if (mainExecutablePath.empty() || mainExecutablePath.front() != '/') {
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(mainExecutablePath).parent_path();
    return { launcherExecutablePathForMainExecutable(mainExecutablePath),
        (folder / build::kBuildTreeLauncherFromMainDir).lexically_normal().string() };
}

std::string LaunchAtLoginHelper::launcherExecutablePathForMainExecutable(
    const std::string& mainExecutablePath, const std::string& launcherFromBinDir)
{
    if (mainExecutablePath.empty() || mainExecutablePath.front() != '/') {
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(mainExecutablePath).parent_path();
    const std::string relative = launcherFromBinDir.empty() ? build::kLauncherFromBinDir : launcherFromBinDir;
    return (folder / relative).lexically_normal().string();
}

bool LaunchAtLoginHelper::isExecutableFile(const std::string& path)
{
    struct stat status { };
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
        && ::access(path.c_str(), X_OK) == 0;
}

std::string LaunchAtLoginHelper::quotedExecArgument(const std::string& argument)
{
    // Field codes start with "%": a literal one is doubled, quoted or not.
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    constexpr std::string_view kEscapedInQuotes = "\"`$\\";
    std::string doubledPercent;
    for (const char c : argument) {
        doubledPercent += c;
        if (c == '%') {
            doubledPercent += '%';
        }
    }
    if (!doubledPercent.empty() && doubledPercent.find_first_of(kReserved) == std::string::npos
        && doubledPercent.find('=') == std::string::npos) {
        return doubledPercent;
    }
    std::string quoted = "\"";
    for (const char c : doubledPercent) {
        if (kEscapedInQuotes.find(c) != std::string_view::npos) {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace ufw

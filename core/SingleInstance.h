#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ufw {

// The per-user single-instance channel of the tray application: a lock file and
// a local socket (user-only access) in $XDG_RUNTIME_DIR, or in a private folder
// of the user's cache when that is unset or unusable.
//
// The running instance owns the lock and listens; a later start sends it the
// absolute paths it was given and exits. A message is a big-endian 32-bit byte
// count followed by a QDataStream of a QStringList; the receiver answers each
// accepted message with one acknowledgement byte. Anything else is dropped with
// a log line.
//
// The list is the paths, all absolute, after any options: entries that begin
// with "--" (so never a path), today "--here" and "--menu". A receiver ignores options
// it does not know. Receivers older than the options drop a list with one, so a
// sender whose request with options is dropped sends the paths alone once more:
// the files still open there, the usual way.
class SingleInstance {
public:
    // Files to open, and how.
    struct OpenRequest {
        QStringList paths;
        // The results go next to the files without asking for a folder.
        bool here = false;
        // Open the status menu (`unfogwinder --menu`, a desktop shortcut's way
        // in from the keyboard).
        bool showMenu = false;
    };
    using RequestHandler = std::function<void(const OpenRequest& request)>;
    using PathsHandler = std::function<void(const QStringList& paths)>;

    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock (recovering it from an owner that died) and starts
    // listening. True when this process is now the instance; false when another
    // live process holds the lock or the channel cannot be opened (logged).
    // `handler` runs on the thread of the event loop for every accepted message.
    // Needs a QCoreApplication.
    [[nodiscard]] bool listenForRequests(RequestHandler handler);
    // The same, for a handler that needs the paths only.
    [[nodiscard]] bool listen(PathsHandler handler);
    [[nodiscard]] bool isListening() const;

    // Client side; no event loop needed. True once the running instance
    // acknowledged the paths (all absolute) within `timeoutMilliseconds`.
    [[nodiscard]] static bool sendRequest(const OpenRequest& request, int timeoutMilliseconds = 5000);
    [[nodiscard]] static bool sendPaths(const QStringList& paths, int timeoutMilliseconds = 5000);
    // True when an instance listens, or a live process holds the lock.
    [[nodiscard]] static bool isApplicationRunning(int timeoutMilliseconds = 2000);

    // Where the channel lives (created with user-only access when missing).
    [[nodiscard]] static QString channelDirectory();
    [[nodiscard]] static QString socketPath();
    [[nodiscard]] static QString lockFilePath();

    // Largest message accepted, in bytes.
    static constexpr quint32 kMaximumMessageSize = 8u * 1024u * 1024u;
    static constexpr char kAcknowledgement = '\x06';
    static constexpr const char* kHereOption = "--here";
    static constexpr const char* kShowMenuOption = "--menu";

private:
    struct Private;
    std::unique_ptr<Private> _d;
};

} // namespace ufw

/*
 * Lets one process per user own a lock file and a local socket, while later processes pass their
 * request to it and wait for a one-byte answer. On the owner's side a new connection gets a time
 * limit, its bytes are collected until a length-prefixed message is complete, and the decoded
 * request goes to the handler after the answer is sent. The sending side uses blocking waits under
 * one shared deadline. Both sides derive the socket and lock paths from the same directory lookup,
 * and the owner takes the lock before it replaces the socket.
 */
#include "SingleInstance.h"

#include "Log.h"

#include <QByteArray>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <utility>

namespace ufw {
namespace {

constexpr const char* kChannelName = "org.unfogwinder.Unfogwinder";
// Set on both the writing and the reading stream; it fixes the encoding so that builds with
// different Qt versions can exchange messages.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
constexpr int kLengthPrefixSize = 4;
// A peer that connects and then stalls is dropped after this long.
constexpr int kIncomingMessageTimeoutMilliseconds = 10000;
constexpr int kConnectRetryMilliseconds = 50;

std::string toStd(const QString& text)
{
    return text.toStdString();
}

// A folder that only this user can enter: it must be ours and closed to others.
bool isPrivateFolderOfThisUser(const QByteArray& path)
{
    // lstat does not follow a symbolic link, so a link fails the directory test. The mask 077
    // covers group and others: mode 0755 leaves 055 and is refused, 0700 leaves 0 and passes.
    struct stat status { };
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid()
        && (status.st_mode & 077) == 0;
}

// Creates the folder, or tightens an existing one of this user. False when the path is a link, has
// another owner, or cannot be created or closed to others.
bool makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    // An existing entry is no failure yet: the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status { };
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        return false;
    }
    if ((status.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

QString fallbackChannelDirectory()
{
    QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset variable reads as an empty string, which is not absolute, so it takes the default
    // just as a relative path does.
    if (!QDir::isAbsolutePath(cacheHome)) {
        cacheHome = QDir::homePath() + QStringLiteral("/.cache");
    }
    return cacheHome + QStringLiteral("/unfogwinder/runtime");
}

QByteArray encodeMessage(const SingleInstance::OpenRequest& request)
{
    QStringList entries;
    // Options go first because decodePayload stops looking for them at the first entry without a
    // leading "--".
    if (request.here) {
        entries << QLatin1String(SingleInstance::kHereOption);
    }
    if (request.showMenu) {
        entries << QLatin1String(SingleInstance::kShowMenuOption);
    }
    entries << request.paths;
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream.setVersion(kStreamVersion);
        stream << entries;
    }
    // The prefix counts the payload alone: a payload of 300 bytes gives 00 00 01 2C and a message
    // of 304 bytes.
    QByteArray message(kLengthPrefixSize, '\0');
    qToBigEndian(static_cast<quint32>(payload.size()), message.data());
    message += payload;
    return message;
}

// An empty string fails the first test. An embedded null would cut the path short wherever it is
// used as a C string.
bool isAcceptablePath(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(u'\0'));
}

bool isOption(const QString& entry)
{
    return entry.startsWith(QLatin1String("--"));
}

// The request of a complete payload, or nothing when it is not exactly one list
// of options followed by absolute paths.
std::optional<SingleInstance::OpenRequest> decodePayload(const QByteArray& payload)
{
    // QDataStream reserves room for as many elements as the message claims, so
    // the claim is checked first: every string takes at least its 4-byte length.
    constexpr qsizetype kCountSize = 4;
    constexpr qsizetype kSmallestStringSize = 4;
    // Example: 12 bytes claiming 3 strings are refused, since (12 - 4) / 4 leaves room for 2 at
    // most. The size test comes first so that reading the count stays inside the payload.
    if (payload.size() < kCountSize
        || qFromBigEndian<quint32>(payload.constData()) > (payload.size() - kCountSize) / kSmallestStringSize) {
        return std::nullopt;
    }
    QDataStream stream(payload);
    stream.setVersion(kStreamVersion);
    QStringList entries;
    stream >> entries;
    // Bytes left over after the list also make the payload invalid.
    if (stream.status() != QDataStream::Ok || !stream.atEnd()) {
        return std::nullopt;
    }
    SingleInstance::OpenRequest request;
    qsizetype first = 0;
    // Ends at the first entry that is not an option; a "--" entry further on is taken as a path
    // and fails the check below.
    for (; first < entries.size() && isOption(entries[first]); ++first) {
        if (entries[first] == QLatin1String(SingleInstance::kHereOption)) {
            request.here = true;
        } else if (entries[first] == QLatin1String(SingleInstance::kShowMenuOption)) {
            request.showMenu = true;
        } else {
            nsLog("Ignored the option {} on the single-instance channel", entries[first].toStdString());
        }
    }
    request.paths = entries.mid(first);
    // One bad path rejects the whole message, while an empty list of paths is accepted.
    for (const QString& path : std::as_const(request.paths)) {
        if (!isAcceptablePath(path)) {
            return std::nullopt;
        }
    }
    return request;
}

// Judges the owner from the information stored in the lock file, without trying to take the lock.
// A lock file that is absent or unreadable counts as having no live owner.
bool lockOwnerIsAlive(const QString& lockPath)
{
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString hostName;
    QString applicationName;
    if (!lock.getLockInfo(&pid, &hostName, &applicationName) || pid <= 0) {
        return false;
    }
    if (hostName != QSysInfo::machineHostName()) {
        return true; // another machine sharing the folder: assume it lives
    }
    // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it exists
    // but may not be signalled by this user.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) {
        return false;
    }
    // The lock records its owner's application name ("Unfogwinder" for the program
    // "unfogwinder"): a reused process id names another program.
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return program.isEmpty() || applicationName.isEmpty()
        || QFileInfo(program).fileName().compare(applicationName, Qt::CaseInsensitive) == 0;
}

// Makes a single attempt, or with `retry` repeats until connected or out of time. It blocks the
// calling thread, so no event loop is needed.
bool connectWithin(QLocalSocket& socket, const QString& path, const QDeadlineTimer& deadline, bool retry)
{
    for (;;) {
        socket.connectToServer(path);
        // remainingTime is 0 once the deadline has passed; the floor of 1 ms still gives this
        // attempt a short wait.
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            return true;
        }
        socket.abort();
        if (!retry || deadline.hasExpired()) {
            return false;
        }
        // With 20 ms left the pause is 20 ms, not 50, so waiting between attempts does not run
        // past the deadline.
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(kConnectRetryMilliseconds, deadline.remainingTime())));
        if (deadline.hasExpired()) {
            return false;
        }
    }
}

} // namespace

// lock and server are set together once listening has succeeded, and are null until then. An empty
// handler is allowed: messages are then answered and otherwise ignored.
struct SingleInstance::Private {
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLocalServer> server;
    RequestHandler handler;

    void accept();
    void readFrom(QLocalSocket* socket);
};

namespace {

// Marks a connection whose message was logged and dropped, so that its end is not reported again.
constexpr const char* kDroppedProperty = "ufwDropped";
// Set while a message has begun to arrive but is not complete.
constexpr const char* kPartialProperty = "ufwPartial";

// The property is set before the abort because the abort can emit disconnected at once, and the
// slot connected in accept would then log a partial message a second time.
template <typename... Args>
void dropConnection(QLocalSocket* socket, fmt::format_string<Args...> format, Args&&... args)
{
    socket->setProperty(kDroppedProperty, true);
    nsLog(format, std::forward<Args>(args)...);
    socket->abort();
}

} // namespace

void SingleInstance::Private::accept()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        // Bounded life: a peer that never finishes its message is dropped.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] {
            if (socket->property(kPartialProperty).toBool()) {
                dropConnection(socket, "Dropped an incomplete message on the single-instance channel");
            } else {
                socket->abort();
            }
        });
        // Started once and not renewed by arriving data, so it limits the whole connection, even
        // one that has already sent complete messages.
        timer->start(kIncomingMessageTimeoutMilliseconds);
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket] {
            if (socket->property(kPartialProperty).toBool() && !socket->property(kDroppedProperty).toBool()) {
                nsLog("Dropped an incomplete message on the single-instance channel");
            }
            socket->deleteLater();
        });
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { readFrom(socket); });
        // Data that arrived before readyRead was connected may raise no further signal, so it is
        // read here.
        if (socket->bytesAvailable() > 0) {
            readFrom(socket);
        }
    }
}

// Handles the complete messages in the buffer one after another and returns when the rest is
// incomplete; the next readyRead starts again at the length prefix.
void SingleInstance::Private::readFrom(QLocalSocket* socket)
{
    // Becomes null if the socket is deleted while the handler runs, which ends the loop before the
    // socket is touched again.
    QPointer<QLocalSocket> guard(socket);
    while (guard && socket->state() == QLocalSocket::ConnectedState) {
        if (socket->bytesAvailable() < kLengthPrefixSize) {
            socket->setProperty(kPartialProperty, socket->bytesAvailable() > 0);
            return;
        }
        char prefix[kLengthPrefixSize];
        // Peeked, not read: until the whole payload has arrived, the prefix must stay in the
        // buffer for the next call.
        socket->peek(prefix, kLengthPrefixSize);
        const quint32 length = qFromBigEndian<quint32>(prefix);
        if (length > kMaximumMessageSize) {
            dropConnection(socket, "Dropped a message of {} bytes on the single-instance channel: too long", length);
            return;
        }
        if (socket->bytesAvailable() < kLengthPrefixSize + static_cast<qint64>(length)) {
            socket->setProperty(kPartialProperty, true);
            return;
        }
        socket->skip(kLengthPrefixSize);
        const QByteArray payload = socket->read(length);
        socket->setProperty(kPartialProperty, false);
        const auto request = decodePayload(payload);
        if (!request) {
            dropConnection(
                socket, "Dropped a message on the single-instance channel that is not a list of absolute paths");
            return;
        }
        // Answered before the handler runs, so the sender's wait does not depend on how long the
        // handler takes.
        socket->write(&kAcknowledgement, 1);
        socket->flush();
        if (handler) {
            // The copy stays valid if the handler is replaced through listenForRequests while it
            // is running.
            const RequestHandler handlerCopy = handler;
            handlerCopy(*request); // may run a nested event loop; the socket may go away meanwhile
        }
    }
}

SingleInstance::SingleInstance()
    : _d(std::make_unique<Private>())
{ }

SingleInstance::~SingleInstance()
{
    // The server closes while the lock is still held. Closing removes the socket file, and after
    // the unlock that path may already belong to the next owner.
    if (_d->server) {
        _d->server->close();
        _d->server.reset();
    }
    if (_d->lock) {
        _d->lock->unlock();
    }
}

bool SingleInstance::listen(PathsHandler handler)
{
    // Wrapping an empty function would produce a handler that looks set and throws when called, so
    // the emptiness is passed on instead.
    if (!handler) {
        return listenForRequests({});
    }
    return listenForRequests([handler = std::move(handler)](const OpenRequest& request) { handler(request.paths); });
}

bool SingleInstance::listenForRequests(RequestHandler handler)
{
    // A repeated call only swaps the handler; the lock, the socket and open connections stay as
    // they are.
    if (isListening()) {
        _d->handler = std::move(handler);
        return true;
    }
    const QString directory = channelDirectory();
    if (directory.isEmpty()) {
        nsLog("Unable to open the single-instance channel: no private folder for it");
        return false;
    }
    auto lock = std::make_unique<QLockFile>(lockFilePath());
    // The owner lives as long as the application: only a dead owner makes the lock stale.
    lock->setStaleLockTime(0);
    // Does not wait. LockFailedError means that another process holds the lock, the normal case
    // for a second start, so only other errors are logged.
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            nsLog("Unable to take the single-instance lock {}", toStd(lockFilePath()));
        }
        return false;
    }

    // We own the lock, so a socket left behind is from an owner that died.
    const QString path = socketPath();
    QLocalServer::removeServer(path);
    auto server = std::make_unique<QLocalServer>();
    // Has to be set before listen, which creates the socket file with these permissions.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        nsLog("Unable to listen on the single-instance channel {}: {}", toStd(path), toStd(server->errorString()));
        lock->unlock();
        return false;
    }
    _d->handler = std::move(handler);
    Private* d = _d.get();
    // The raw pointer is enough: the server is both sender and context of the connection and is
    // owned by the same object, so the connection ends with it.
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [d] { d->accept(); });
    _d->lock = std::move(lock);
    _d->server = std::move(server);
    return true;
}

bool SingleInstance::isListening() const
{
    return _d->server && _d->server->isListening();
}

namespace {

// dropped is kept apart from failed because sendRequest tries again without options only after a
// drop.
enum class Delivery { acknowledged, dropped, failed };

// One message to the running instance: acknowledged, dropped by it (it closed the
// connection without answering), or not delivered (nobody listens, a timeout).
Delivery deliver(const QByteArray& message, const QDeadlineTimer& deadline)
{
    QLocalSocket socket;
    // The owner of the lock may still be starting up: keep trying while it lives.
    if (!connectWithin(
            socket, SingleInstance::socketPath(), deadline, lockOwnerIsAlive(SingleInstance::lockFilePath()))) {
        return Delivery::failed;
    }
    qint64 written = 0;
    // A write may take only part of the message, so the rest is offered again from where it
    // stopped.
    while (written < message.size()) {
        const qint64 count = socket.write(message.constData() + written, message.size() - written);
        if (count < 0) {
            return Delivery::failed;
        }
        written += count;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            // A socket that is no longer connected was closed by the receiver; one still connected
            // means that time ran out or the write failed.
            return socket.state() == QLocalSocket::UnconnectedState ? Delivery::dropped : Delivery::failed;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired()
            || !socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            if (socket.bytesAvailable() > 0) {
                break; // the answer came with the end of the connection
            }
            // A connection closed before the deadline is a drop. Once the deadline has passed the
            // result is failed, whatever the socket's state.
            return socket.state() == QLocalSocket::UnconnectedState && !deadline.hasExpired() ? Delivery::dropped
                                                                                              : Delivery::failed;
        }
    }
    char answer = 0;
    const bool acknowledged = socket.read(&answer, 1) == 1 && answer == SingleInstance::kAcknowledgement;
    socket.disconnectFromServer();
    return acknowledged ? Delivery::acknowledged : Delivery::dropped;
}

} // namespace

bool SingleInstance::sendRequest(const OpenRequest& request, int timeoutMilliseconds)
{
    for (const QString& path : request.paths) {
        if (!isAcceptablePath(path)) {
            nsLog("Not sending a path that is not absolute: {}", toStd(path));
            return false;
        }
    }
    const QByteArray message = encodeMessage(request);
    // The receiver applies the same limit to the prefix value, which leaves out the 4 prefix
    // bytes: a payload of exactly 8388608 bytes still passes on both sides.
    if (message.size() - kLengthPrefixSize > static_cast<qsizetype>(kMaximumMessageSize)) {
        nsLog("Not sending {} paths: the message would be too long", request.paths.size());
        return false;
    }
    // Without a directory, socketPath would yield a path directly under the root folder.
    if (channelDirectory().isEmpty()) {
        return false;
    }
    const QDeadlineTimer deadline(timeoutMilliseconds);
    const Delivery delivery = deliver(message, deadline);
    if (delivery == Delivery::dropped && (request.here || request.showMenu)) {
        // An instance from before the options: it opens the files the usual way.
        nsLog("The running instance takes no options: handing it the files alone");
        // The second attempt has only what is left of the same deadline. The new request leaves
        // here and showMenu false, so no option is encoded.
        return deliver(encodeMessage(OpenRequest { request.paths }), deadline) == Delivery::acknowledged;
    }
    return delivery == Delivery::acknowledged;
}

bool SingleInstance::sendPaths(const QStringList& paths, int timeoutMilliseconds)
{
    return sendRequest(OpenRequest { paths }, timeoutMilliseconds);
}

bool SingleInstance::isApplicationRunning(int timeoutMilliseconds)
{
    if (channelDirectory().isEmpty()) {
        return false;
    }
    const QDeadlineTimer deadline(timeoutMilliseconds);
    QLocalSocket socket;
    // A single attempt is enough, since an owner that is still starting up is recognised by its
    // lock below.
    if (connectWithin(socket, socketPath(), deadline, false)) {
        socket.abort(); // a connection without a message says nothing and is not logged
        return true;
    }
    // Started but not listening yet, or stuck: either way a second copy must not start.
    return lockOwnerIsAlive(lockFilePath());
}

// Worked out anew on each call from the environment, so sender and owner meet only if both see the
// same values. An empty result means that no private folder could be had, and callers check for it
// before using the paths below.
QString SingleInstance::channelDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolderOfThisUser(QFile::encodeName(runtime))) {
        return QDir::cleanPath(runtime);
    }
    const QString fallback = fallbackChannelDirectory();
    return makePrivateFolder(fallback) ? QDir::cleanPath(fallback) : QString();
}

QString SingleInstance::socketPath()
{
    return channelDirectory() + QLatin1Char('/') + QLatin1String(kChannelName) + QStringLiteral(".socket");
}

QString SingleInstance::lockFilePath()
{
    return channelDirectory() + QLatin1Char('/') + QLatin1String(kChannelName) + QStringLiteral(".lock");
}

} // namespace ufw

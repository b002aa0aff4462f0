#include "SingleInstance.h"
#include "LogCapture.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace ufw {
namespace {

namespace fs = std::filesystem;

const QString kPeer = QStringLiteral(UFW_SINGLE_INSTANCE_PEER);

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "ufw_core_tests";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv); // lives for the rest of the process
    }
}

// How long a wait for something that must happen may take: long enough for a loaded
// two-core machine. A wait that succeeds ends at once.
constexpr int kPatientWaitMs = 60000;

// Runs the event loop until `done` holds; false when the deadline passed first.
bool processEventsUntil(const std::function<bool()>& done, int milliseconds = kPatientWaitMs)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

using test::ScopedEnvironment;

QByteArray lengthPrefixed(const QByteArray& payload, std::optional<quint32> claimedLength = std::nullopt)
{
    QByteArray message(4, '\0');
    qToBigEndian(claimedLength.value_or(static_cast<quint32>(payload.size())), message.data());
    return message + payload;
}

QByteArray streamed(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    write(stream);
    return bytes;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest()
        : _runtime("XDG_RUNTIME_DIR", (_directory / "run").string())
        , _cache("XDG_CACHE_HOME", (_directory / "cache").string())
    {
        ensureApplication();
        fs::create_directory(_directory / "run");
        fs::permissions(_directory / "run", fs::perms::owner_all);
    }

    ~SingleInstanceTest() override
    {
        for (auto& peer : _peers) {
            if (peer->state() != QProcess::NotRunning) {
                peer->kill();
                peer->waitForFinished();
            }
        }
    }

    QProcess& startPeer(const QStringList& arguments)
    {
        auto& peer = _peers.emplace_back(std::make_unique<QProcess>());
        peer->setProcessChannelMode(QProcess::SeparateChannels);
        peer->start(kPeer, arguments);
        EXPECT_TRUE(peer->waitForStarted()) << peer->errorString().toStdString();
        return *peer;
    }

    // A second process that becomes the instance.
    QProcess& startServingPeer()
    {
        QProcess& peer = startPeer({ QStringLiteral("serve") });
        EXPECT_TRUE(processEventsUntil([&] { return peer.canReadLine() || peer.state() == QProcess::NotRunning; }));
        EXPECT_EQ(peer.readLine().trimmed(), "listening") << peer.readAllStandardError().toStdString();
        return peer;
    }

    // Exit status of a peer run that the event loop of this process may have to serve.
    int runPeer(const QStringList& arguments)
    {
        QProcess& peer = startPeer(arguments);
        EXPECT_TRUE(processEventsUntil([&] { return peer.state() == QProcess::NotRunning; }));
        return peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -1;
    }

    static QStringList receivedBy(QProcess& peer, qsizetype count)
    {
        QStringList paths;
        processEventsUntil([&] {
            while (peer.canReadLine()) {
                const QString line = QString::fromUtf8(peer.readLine()).chopped(1);
                if (line.startsWith(QLatin1String("path "))) {
                    paths << QUrl::fromPercentEncoding(line.mid(5).toUtf8());
                }
            }
            return paths.size() >= count || peer.state() == QProcess::NotRunning;
        });
        return paths;
    }

    test::TemporaryDirectory _directory;
    ScopedEnvironment _runtime;
    ScopedEnvironment _cache;
    std::vector<std::unique_ptr<QProcess>> _peers;
};

const QStringList kPaths
    = { QStringLiteral("/home/ann/Secret.fogwound"), QStringLiteral("/media/ann/USB stick/Ünïcödé 日本.fogwound"),
          QStringLiteral("/tmp/line\nfeed and 'quotes\".fogwound") };

TEST_F(SingleInstanceTest, the_channel_lives_in_the_private_runtime_folder_or_else_in_the_cache)
{
    const fs::path runtime = _directory / "run";
    const std::string fallback = (_directory / "cache" / "unfogwinder" / "runtime").string();
    fs::create_directory(_directory / "open");
    fs::permissions(_directory / "open", fs::perms(0755));
    struct Case {
        const char* name;
        std::optional<std::string> runtimeDirectory;
        std::string expected;
    };
    const Case cases[] = {
        { "private runtime folder", runtime.string(), runtime.string() },
        { "unset", std::nullopt, fallback },
        { "empty", "", fallback },
        { "relative", "run", fallback },
        { "missing", (_directory / "missing").string(), fallback },
        { "open to others", (_directory / "open").string(), fallback },
    };
    for (const auto& c : cases) {
        ScopedEnvironment variable("XDG_RUNTIME_DIR", c.runtimeDirectory);
        EXPECT_EQ(SingleInstance::channelDirectory().toStdString(), c.expected) << c.name;
        EXPECT_TRUE(SingleInstance::socketPath().startsWith(QString::fromStdString(c.expected) + "/")) << c.name;
        EXPECT_TRUE(SingleInstance::lockFilePath().startsWith(QString::fromStdString(c.expected) + "/")) << c.name;
    }
    struct stat status { };
    ASSERT_EQ(::stat(fallback.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "the fallback folder is private";
}

TEST_F(SingleInstanceTest, a_fallback_folder_left_open_is_closed_before_use)
{
    ScopedEnvironment variable("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path fallback = _directory / "cache" / "unfogwinder" / "runtime";
    fs::create_directories(fallback);
    fs::permissions(fallback, fs::perms(0777));
    EXPECT_EQ(SingleInstance::channelDirectory().toStdString(), fallback.string());
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all);
}

TEST_F(SingleInstanceTest, paths_sent_by_a_second_process_reach_the_instance)
{
    SingleInstance instance;
    std::vector<QStringList> received;
    ASSERT_TRUE(instance.listen([&](const QStringList& paths) { received.push_back(paths); }));
    EXPECT_TRUE(instance.isListening());

    EXPECT_EQ(runPeer(QStringList { QStringLiteral("send") } + kPaths), 0);
    EXPECT_EQ(runPeer({ QStringLiteral("send"), QStringLiteral("/one/more.fogwound") }), 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], kPaths);
    EXPECT_EQ(received[1], QStringList { QStringLiteral("/one/more.fogwound") });

    EXPECT_EQ(runPeer({ QStringLiteral("running") }), 0);
    EXPECT_EQ(runPeer({ QStringLiteral("serve") }), 3) << "a second process must not become the instance";
    EXPECT_EQ(received.size(), 2u) << "queries deliver nothing";
}

TEST_F(SingleInstanceTest, the_socket_is_open_to_this_user_only)
{
    SingleInstance instance;
    ASSERT_TRUE(instance.listen({}));
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(SingleInstance::socketPath()).constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, an_instance_in_another_process_acknowledges_what_it_received)
{
    QProcess& peer = startServingPeer();
    EXPECT_TRUE(SingleInstance::isApplicationRunning());
    EXPECT_TRUE(SingleInstance::sendPaths(kPaths));
    EXPECT_EQ(receivedBy(peer, kPaths.size()), kPaths);
    EXPECT_TRUE(SingleInstance::sendPaths({}));

    SingleInstance second;
    EXPECT_FALSE(second.listen({}));
    EXPECT_FALSE(second.isListening());
}

TEST_F(SingleInstanceTest, nothing_runs_without_an_instance)
{
    test::LogCapture log;
    EXPECT_FALSE(SingleInstance::isApplicationRunning());
    EXPECT_FALSE(SingleInstance::sendPaths(kPaths, 2000));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SingleInstanceTest, relative_paths_are_not_sent)
{
    QProcess& peer = startServingPeer();
    for (const QString& path : { QStringLiteral("relative.fogwound"), QStringLiteral(""), QStringLiteral("~/a") }) {
        test::LogCapture log;
        EXPECT_FALSE(SingleInstance::sendPaths({ QStringLiteral("/fine"), path })) << path.toStdString();
        EXPECT_EQ(log.lines().size(), 1u);
    }
    EXPECT_TRUE(SingleInstance::sendPaths({ QStringLiteral("/fine") }));
    EXPECT_EQ(receivedBy(peer, 1), QStringList { QStringLiteral("/fine") });
}

TEST_F(SingleInstanceTest, the_menu_request_travels_with_or_without_paths)
{
    SingleInstance instance;
    std::vector<SingleInstance::OpenRequest> received;
    ASSERT_TRUE(instance.listenForRequests([&](const SingleInstance::OpenRequest& r) { received.push_back(r); }));
    EXPECT_EQ(runPeer({ QStringLiteral("send-menu") }), 0);
    EXPECT_EQ(runPeer({ QStringLiteral("send-menu"), QStringLiteral("/a.fogwound") }), 0);
    EXPECT_EQ(runPeer({ QStringLiteral("send"), QStringLiteral("/b.fogwound") }), 0);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_TRUE(received[0].showMenu);
    EXPECT_EQ(received[0].paths, QStringList {});
    EXPECT_TRUE(received[1].showMenu);
    EXPECT_EQ(received[1].paths, QStringList { QStringLiteral("/a.fogwound") });
    EXPECT_FALSE(received[2].showMenu);
    // An option is never a path.
    test::LogCapture log;
    EXPECT_FALSE(SingleInstance::sendPaths({ QStringLiteral("--menu") }));
}

TEST_F(SingleInstanceTest, the_lock_of_an_instance_that_crashed_is_taken_over)
{
    QProcess& peer = startServingPeer();
    ::kill(static_cast<pid_t>(peer.processId()), SIGKILL);
    ASSERT_TRUE(peer.waitForFinished());
    ASSERT_TRUE(QFileInfo::exists(SingleInstance::lockFilePath())) << "the crash leaves its lock";
    ASSERT_TRUE(QFileInfo::exists(SingleInstance::socketPath())) << "and its socket";

    EXPECT_FALSE(SingleInstance::isApplicationRunning());
    EXPECT_FALSE(SingleInstance::sendPaths(kPaths, 2000));

    SingleInstance instance;
    std::vector<QStringList> received;
    ASSERT_TRUE(instance.listen([&](const QStringList& paths) { received.push_back(paths); }));
    EXPECT_EQ(runPeer(QStringList { QStringLiteral("send") } + kPaths), 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], kPaths);
}

// An instance that holds the lock but does not listen yet (starting up) still
// runs; a lock whose process id now belongs to another program does not.
TEST_F(SingleInstanceTest, a_live_lock_owner_counts_as_running_unless_its_id_names_another_program)
{
    struct Case {
        const char* name;
        qint64 pid;
        QString program;
        bool running;
    };
    const Case cases[] = {
        { "this process, starting up", QCoreApplication::applicationPid(),
            QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), -1), true },
        { "a reused process id", QCoreApplication::applicationPid(), QStringLiteral("some-other-program"), false },
    };
    for (const auto& c : cases) {
        QFile lock(SingleInstance::lockFilePath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(
            QByteArray::number(c.pid) + '\n' + c.program.toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
        lock.close();
        EXPECT_EQ(SingleInstance::isApplicationRunning(300), c.running) << c.name;
        EXPECT_FALSE(SingleInstance::sendPaths(kPaths, 300)) << c.name << ": nobody listens";
        SingleInstance instance;
        EXPECT_EQ(instance.listen({}), !c.running) << c.name << ": only a stale lock is taken over";
    }
}

TEST_F(SingleInstanceTest, the_lock_is_released_when_the_instance_ends)
{
    {
        SingleInstance instance;
        ASSERT_TRUE(instance.listen({}));
    }
    EXPECT_FALSE(SingleInstance::isApplicationRunning());
    QProcess& peer = startServingPeer();
    EXPECT_EQ(peer.state(), QProcess::Running);
}

// Whatever arrives on the socket, the instance survives, delivers nothing that
// is not a list of absolute paths and goes on serving.
TEST_F(SingleInstanceTest, corrupted_or_foreign_messages_are_dropped_with_a_line)
{
    const QByteArray validList = streamed([](QDataStream& s) { s << QStringList { QStringLiteral("/a") }; });
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "too long", lengthPrefixed("xx", 0xffffffffu) },
        { "just over the limit", lengthPrefixed("xx", SingleInstance::kMaximumMessageSize + 1) },
        { "random payload", lengthPrefixed(QByteArray("\x13\x37\xde\xad\xbe\xef\x00\x01", 8)) },
        { "empty payload", lengthPrefixed({}) },
        { "relative path",
            lengthPrefixed(streamed([](QDataStream& s) { s << QStringList { QStringLiteral("a/b") }; })) },
        { "empty path", lengthPrefixed(streamed([](QDataStream& s) { s << QStringList { QString() }; })) },
        { "path with a NUL", lengthPrefixed(streamed([](QDataStream& s) {
             s << QStringList { QStringLiteral("/a") + QChar(u'\0') + "b" };
         })) },
        { "trailing bytes", lengthPrefixed(validList + "extra") },
        { "list cut short", lengthPrefixed(validList.left(validList.size() - 1)) },
        { "odd string length", lengthPrefixed(QByteArray("\x00\x00\x00\x01\x00\x00\x00\x03/ab", 11)) },
        { "claims four billion entries", lengthPrefixed(QByteArray("\xff\xff\xff\xfe\x00\x00\x00\x00", 8)) },
        { "claims more entries than it holds", lengthPrefixed(QByteArray("\x00\x00\x01\x00\x00\x00\x00\x00", 8)) },
        { "a string, not a list", lengthPrefixed(streamed([](QDataStream& s) { s << QStringLiteral("/a/b"); })) },
        { "http request", QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") },
    };

    SingleInstance instance;
    std::vector<QStringList> received;
    ASSERT_TRUE(instance.listen([&](const QStringList& paths) { received.push_back(paths); }));
    for (const auto& c : cases) {
        test::LogCapture log;
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketPath());
        ASSERT_TRUE(socket.waitForConnected(kPatientWaitMs)) << c.name;
        socket.write(c.bytes);
        socket.flush();
        EXPECT_TRUE(processEventsUntil([&] { return !log.lines().empty(); })) << c.name << ": the refusal is logged";
        EXPECT_TRUE(processEventsUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }))
            << c.name << ": the connection is closed";
        // Room for a second line, which must not come: an observation window.
        processEventsUntil([] { return false; }, 100);
        EXPECT_EQ(socket.bytesAvailable(), 0) << c.name << ": no acknowledgement";
        EXPECT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_TRUE(received.empty()) << c.name;
    }
    EXPECT_EQ(runPeer({ QStringLiteral("send"), QStringLiteral("/still/serving") }), 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringList { QStringLiteral("/still/serving") });
}

TEST_F(SingleInstanceTest, a_peer_that_leaves_halfway_delivers_nothing)
{
    SingleInstance instance;
    std::vector<QStringList> received;
    ASSERT_TRUE(instance.listen([&](const QStringList& paths) { received.push_back(paths); }));
    const QByteArray message = lengthPrefixed(streamed([](QDataStream& s) {
        s << QStringList { QStringLiteral("/a"), QStringLiteral("/b") };
    }));
    for (const qsizetype cut : { qsizetype { 0 }, qsizetype { 2 }, qsizetype { 4 }, message.size() - 1 }) {
        test::LogCapture log;
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketPath());
        ASSERT_TRUE(socket.waitForConnected(kPatientWaitMs));
        socket.write(message.left(cut));
        socket.flush();
        socket.disconnectFromServer();
        const std::size_t expectedLines = cut == 0 ? 0 : 1; // leaving without a word is a mere query
        // The expected line, then room for one more, which must not come (an observation window).
        EXPECT_TRUE(processEventsUntil([&] { return log.lines().size() >= expectedLines; })) << "cut at " << cut;
        processEventsUntil([&] { return log.lines().size() > expectedLines; }, 300);
        EXPECT_EQ(log.lines().size(), expectedLines) << "cut at " << cut;
    }
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(runPeer({ QStringLiteral("send"), QStringLiteral("/after") }), 0);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SingleInstanceTest, several_messages_on_one_connection_are_each_acknowledged)
{
    SingleInstance instance;
    std::vector<QStringList> received;
    ASSERT_TRUE(instance.listen([&](const QStringList& paths) { received.push_back(paths); }));
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(socket.waitForConnected(kPatientWaitMs));
    const QByteArray first
        = lengthPrefixed(streamed([](QDataStream& s) { s << QStringList { QStringLiteral("/1") }; }));
    const QByteArray second
        = lengthPrefixed(streamed([](QDataStream& s) { s << QStringList { QStringLiteral("/2") }; }));
    socket.write(first + second);
    socket.flush();
    ASSERT_TRUE(processEventsUntil([&] { return socket.bytesAvailable() >= 2; }));
    EXPECT_EQ(socket.readAll(), QByteArray(2, SingleInstance::kAcknowledgement));
    EXPECT_EQ(received, (std::vector<QStringList> { { QStringLiteral("/1") }, { QStringLiteral("/2") } }));
}

TEST_F(SingleInstanceTest, here_travels_with_the_paths)
{
    SingleInstance instance;
    std::vector<SingleInstance::OpenRequest> received;
    ASSERT_TRUE(instance.listenForRequests([&](const SingleInstance::OpenRequest& r) { received.push_back(r); }));
    EXPECT_EQ(runPeer(QStringList { QStringLiteral("send-here") } + kPaths), 0);
    EXPECT_EQ(runPeer(QStringList { QStringLiteral("send") } + kPaths), 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].here);
    EXPECT_EQ(received[0].paths, kPaths);
    EXPECT_FALSE(received[1].here);
    EXPECT_EQ(received[1].paths, kPaths);
}

// Options to come: a receiver opens the paths and says which option it ignored.
TEST_F(SingleInstanceTest, an_unknown_option_is_ignored)
{
    SingleInstance instance;
    std::vector<SingleInstance::OpenRequest> received;
    ASSERT_TRUE(instance.listenForRequests([&](const SingleInstance::OpenRequest& r) { received.push_back(r); }));
    test::LogCapture log;
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(socket.waitForConnected(kPatientWaitMs));
    socket.write(lengthPrefixed(streamed([](QDataStream& s) {
        s << QStringList { QStringLiteral("--later"), QStringLiteral("--here"), QStringLiteral("/a.fogwound") };
    })));
    socket.flush();
    ASSERT_TRUE(processEventsUntil([&] { return socket.bytesAvailable() >= 1; }));
    EXPECT_EQ(socket.readAll(), QByteArray(1, SingleInstance::kAcknowledgement));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].here);
    EXPECT_EQ(received[0].paths, QStringList { QStringLiteral("/a.fogwound") });
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("--later"), std::string::npos);
}

// An instance of a version before the options takes lists of absolute paths only
// and drops anything else without an answer. The new sender then hands it the
// paths alone, which it opens the usual way.
TEST_F(SingleInstanceTest, an_older_instance_gets_the_paths_alone)
{
    QLocalServer older;
    older.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(older.listen(SingleInstance::socketPath()));
    std::vector<QStringList> messages;
    std::vector<bool> acknowledged;
    std::vector<std::unique_ptr<QLocalSocket>> connections;
    QObject::connect(&older, &QLocalServer::newConnection, &older, [&] {
        while (QLocalSocket* raw = older.nextPendingConnection()) {
            connections.emplace_back(raw);
            QObject::connect(raw, &QLocalSocket::readyRead, raw, [&, raw] {
                if (raw->bytesAvailable() < 4) {
                    return;
                }
                char prefix[4];
                raw->peek(prefix, 4);
                const auto length = qFromBigEndian<quint32>(prefix);
                if (raw->bytesAvailable() < 4 + static_cast<qint64>(length)) {
                    return;
                }
                raw->skip(4);
                QDataStream stream(raw->read(length));
                stream.setVersion(QDataStream::Qt_6_4);
                QStringList entries;
                stream >> entries;
                messages.push_back(entries);
                const bool allAbsolute
                    = std::all_of(entries.begin(), entries.end(), [](const QString& e) { return e.startsWith('/'); });
                acknowledged.push_back(allAbsolute);
                if (allAbsolute) {
                    raw->write(&SingleInstance::kAcknowledgement, 1);
                    raw->flush();
                } else {
                    raw->abort();
                }
            });
        }
    });

    EXPECT_EQ(runPeer(QStringList { QStringLiteral("send-here") } + kPaths), 0);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], QStringList { QStringLiteral("--here") } + kPaths);
    EXPECT_FALSE(acknowledged[0]);
    EXPECT_EQ(messages[1], kPaths);
    EXPECT_TRUE(acknowledged[1]);
}

} // namespace
} // namespace ufw

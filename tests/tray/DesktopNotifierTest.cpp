// The desktop notification after a success, against a private session bus with
// a stand-in notification server and file manager.

#include "DesktopNotifier.h"
#include "GuiTestApplication.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace ufw::test {
namespace {

// A session bus of its own for the test's lifetime.
class PrivateBus {
public:
    PrivateBus()
    {
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--print-pid=1") });
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
            return;
        }
        const QStringList lines
            = QString::fromUtf8(daemon.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() >= 2) {
            address = lines.at(0).trimmed();
            pid = lines.at(1).trimmed().toLongLong();
        }
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("ufw-notifier-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("ufw-notifier-desktop"));
        if (pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
    }
    [[nodiscard]] QDBusConnection connect(const QString& name) const
    {
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;
    qint64 pid = 0;
};

// The notification server and the file manager, recording what they are asked.
class FakeDesktop final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("Notify")) {
            notifyArguments = message.arguments();
            connection.send(message.createReply(QVariant::fromValue(uint(42))));
            return true;
        }
        if (message.member() == QLatin1String("ShowItems")) {
            shownItems = message.arguments().value(0).toStringList();
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QVariantList notifyArguments;
    QStringList shownItems;
};

class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        guiApplication();
        if (bus.address.isEmpty()) {
            GTEST_FAIL() << "dbus-daemon could not start a private bus (scripts/install-deps installs dbus)";
        }
        desktopConnection = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("ufw-notifier-desktop")));
        ASSERT_TRUE(desktopConnection->isConnected());
    }

    void offerNotifications()
    {
        ASSERT_TRUE(desktopConnection->registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(
            desktopConnection->registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop));
    }
    void offerFileManager()
    {
        ASSERT_TRUE(desktopConnection->registerService(QStringLiteral("org.freedesktop.FileManager1")));
        ASSERT_TRUE(
            desktopConnection->registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &desktop));
    }
    void invokeAction(uint id, const QString& key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << key;
        desktopConnection->send(signal);
    }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> desktopConnection;
    FakeDesktop desktop;
};

TEST_F(DesktopNotifierTest, namesWhatWasDecryptedAndOffersShowInFolder)
{
    offerNotifications();
    offerFileManager();
    DesktopNotifier notifier(bus.connect(QStringLiteral("ufw-notifier-client")), nullptr);
    uint shownId = 0;
    QObject::connect(&notifier, &DesktopNotifier::notificationShown, [&](uint id) { shownId = id; });
    notifier.notifyDecrypted(QStringLiteral("/home/ann/Downloads/report <1>.fogwound"),
        QStringLiteral("/home/ann/Downloads/report <1>.pdf"));
    ASSERT_TRUE(processEventsUntil([&] { return shownId == 42; }, test::kPatientWaitMs));

    const auto& arguments = desktop.notifyArguments;
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments.at(0).toString(), QStringLiteral("Unfogwinder"));
    EXPECT_EQ(arguments.at(3).toString(), QStringLiteral("Decrypted \u201creport <1>.fogwound\u201d"));
    EXPECT_EQ(arguments.at(4).toString(), QStringLiteral("Saved as /home/ann/Downloads/report &lt;1&gt;.pdf"))
        << "the body is escaped for servers that read markup";
    EXPECT_EQ(arguments.at(5).toStringList(),
        (QStringList { QStringLiteral("show-in-folder"), QStringLiteral("Show in Folder") }));

    bool byFileManager = false;
    QString shown;
    QObject::connect(&notifier, &DesktopNotifier::shownInFolder, [&](const QString& path, bool manager) {
        shown = path;
        byFileManager = manager;
    });
    invokeAction(7, QStringLiteral("show-in-folder")); // another application's notification
    invokeAction(42, QStringLiteral("show-in-folder"));
    ASSERT_TRUE(processEventsUntil([&] { return !shown.isEmpty(); }, test::kPatientWaitMs));
    EXPECT_TRUE(byFileManager);
    EXPECT_EQ(desktop.shownItems, QStringList { QStringLiteral("file:///home/ann/Downloads/report%20%3C1%3E.pdf") });
}

TEST_F(DesktopNotifierTest, withoutAFileManagerServiceTheFolderIsOpened)
{
    offerNotifications();
    DesktopNotifier notifier(bus.connect(QStringLiteral("ufw-notifier-client")), nullptr);
    QList<QUrl> opened;
    notifier.setFolderOpener([&](const QUrl& url) { opened << url; });
    bool done = false;
    bool byFileManager = true;
    QObject::connect(&notifier, &DesktopNotifier::shownInFolder, [&](const QString&, bool manager) {
        done = true;
        byFileManager = manager;
    });
    notifier.showInFolder(QStringLiteral("/tmp/ufw-notifier-test/result.txt"));
    ASSERT_TRUE(processEventsUntil([&] { return done; }, test::kPatientWaitMs));
    EXPECT_FALSE(byFileManager);
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/tmp/ufw-notifier-test")) });
}

TEST_F(DesktopNotifierTest, withoutANotificationServerNothingHappens)
{
    DesktopNotifier notifier(bus.connect(QStringLiteral("ufw-notifier-client")), nullptr);
    bool shown = false;
    QObject::connect(&notifier, &DesktopNotifier::notificationShown, [&](uint) { shown = true; });
    notifier.notifyDecrypted(QStringLiteral("/a/b.fogwound"), QStringLiteral("/a/b.txt"));
    // An observation window for what must not happen (a slow machine can only hide the fault).
    processEventsUntil([] { return false; }, 300);
    EXPECT_FALSE(shown);
}

} // namespace
} // namespace ufw::test

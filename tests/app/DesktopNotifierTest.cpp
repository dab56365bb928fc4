/*
 * Exercises DesktopNotifier in both directions over a real D-Bus daemon private to the test. The
 * suite starts the daemon and puts its address into the environment before a notifier exists;
 * SetUp then claims the notification service on a second connection of the same process. Posts
 * travel through the daemon into the fake server's list of calls, and ActionInvoked signals sent
 * from that server travel back to the activation handler. The fake's slot runs on the test's
 * thread, so the event loop has to run before a call shows up.
 */
#include "app/DesktopNotifier.h"
#include "app/AppInfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

// A notification server on a bus of the test's own, recording what reaches it.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString application;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    std::vector<Call> calls;

public slots:
    // Qt D-Bus derives the method's signature from these parameter types, so the unnamed ones must
    // stay even though nothing reads them.
    uint Notify(const QString& application, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        calls.push_back({application, summary, body, actions, hints});
        // The count after the append serves as the notification's id: the first post gets 1, the
        // second 2. The click test relies on this when it signals id 2.
        return uint(calls.size());
    }
};
} // namespace

// One private bus for the whole program: the notifier's session bus connection is made once.
class DesktopNotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Returning early leaves the address empty, which is what SetUp takes as the reason to
        // skip.
        if (program.isEmpty()) return;
        daemon = new QProcess;
        daemon->start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        // The daemon prints its address once it listens, so the first output also means that it
        // accepts connections. On a timeout the process pointer stays set and TearDownTestSuite
        // still ends it.
        if (!daemon->waitForStarted(5000) || !daemon->waitForReadyRead(5000)) return;
        address = QString::fromUtf8(daemon->readLine().trimmed());
        // Must happen before the process first opens its session bus, because that connection
        // keeps the address it was made with.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    static void TearDownTestSuite() {
        if (!daemon) return;
        daemon->kill();
        daemon->waitForFinished();
        delete daemon;
        daemon = nullptr;
    }
    void SetUp() override {
        if (address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed or did not start";
        server = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("server")));
        ASSERT_TRUE(server->isConnected());
        // The object is exported before the name is claimed, so whoever sees the service on the
        // bus also finds its object.
        ASSERT_TRUE(
            server->registerObject(notificationsPath, &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server->registerService(notificationsInterface));
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp too, and then there is no connection to undo.
        if (!server) return;
        server->unregisterService(notificationsInterface);
        server->unregisterObject(notificationsPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }
    bool awaitCalls(std::size_t n) {
        // Keeps the event loop running while it waits, which lets Notify be called; gives up with
        // false after five seconds.
        return QTest::qWaitFor([&] { return fake.calls.size() >= n; }, 5000);
    }

    static inline QProcess* daemon = nullptr;
    static inline QString address;
    FakeNotificationServer fake;
    std::unique_ptr<QDBusConnection> server;
};

TEST_F(DesktopNotifierTest, NotificationsNameTheInstalledDesktopEntryAndClicksComeBack) {
    DesktopNotifier notifier;
    QStringList clicked;
    notifier.setActivationHandler([&](const QString& identifier) { clicked.append(identifier); });
    notifier.post({QStringLiteral("low-space"), QStringLiteral("Running low"),
                   QStringLiteral("3 GB <left> & more"), true});
    notifier.post({QStringLiteral("auto-clean"), QStringLiteral("Cleaned"), QString(), false});
    ASSERT_TRUE(awaitCalls(2));

    const FakeNotificationServer::Call& first = fake.calls.at(0);
    EXPECT_EQ(first.application, "Veltry");
    EXPECT_EQ(first.summary, "Running low");
    EXPECT_EQ(first.body, "3 GB &lt;left&gt; &amp; more"); // servers may read markup
    // Actions are a flat list of pairs, key then label: "default" is the key that a click sends
    // back, "Open" the text shown.
    EXPECT_EQ(first.actions, (QStringList{"default", "Open"}));
    // The entry servers look up is the one the build installs, named after the identifier.
    EXPECT_EQ(first.hints.value("desktop-entry").toString(), AppInfo::identifier);
    EXPECT_TRUE(QFile::exists(QStringLiteral(VELTRY_SOURCE_DIR "/app/") + AppInfo::identifier +
                              ".desktop"));
    // The last field of the post decides the sound: true for the first post gives a sound name,
    // false for the second gives suppress-sound.
    EXPECT_EQ(first.hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_TRUE(fake.calls.at(1).hints.value("suppress-sound").toBool());
    EXPECT_EQ(fake.calls.at(1).hints.value("desktop-entry").toString(), AppInfo::identifier);

    // A click on the second one reaches the handler with its identifier; other actions do not.
    for (const QString& action : {QStringLiteral("dismiss"), QStringLiteral("default")}) {
        QDBusMessage signal = QDBusMessage::createSignal(notificationsPath, notificationsInterface,
                                                         QStringLiteral("ActionInvoked"));
        // The id has to be unsigned to give the signal the standard's argument types, a uint32 and
        // a string.
        signal << 2u << action;
        ASSERT_TRUE(server->send(signal));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clicked.isEmpty(); }, 5000));
    // A short extra wait gives a surplus activation time to arrive, so the comparison below would
    // catch it.
    QTest::qWait(50);
    EXPECT_EQ(clicked, QStringList{"auto-clean"});
}

#include "DesktopNotifierTest.moc"

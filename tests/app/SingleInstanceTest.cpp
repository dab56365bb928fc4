#include "TestHome.h"

#include "platform/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// A name of its own per test, so no test meets another one or a running application.
QString uniqueName() {
    return QStringLiteral("veltry-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// The helper program playing the running application or a later launch.
class Helper {
public:
    Helper(const QString& folder, const QString& name) : folder_(folder), name_(name) {}

    // Starts the first instance and waits until it holds the instance.
    bool startFirst() {
        first_.start(QStringLiteral(VELTRY_INSTANCE_HELPER), {"first", folder_, name_});
        return first_.waitForStarted(10000) && nextLine() == "primary";
    }

    // One more launch, run to its end: its exit status and what it printed.
    std::pair<int, QByteArray> launch(const QStringList& arguments = {}) const {
        QProcess p;
        p.start(QStringLiteral(VELTRY_INSTANCE_HELPER),
                QStringList{"launch", folder_, name_} + arguments);
        if (!p.waitForFinished(10000)) return {-1, {}};
        return {p.exitCode(), p.readAllStandardOutput().trimmed()};
    }

    // The first instance's next line; waits for output, never for a fixed time.
    QByteArray nextLine() {
        while (!first_.canReadLine())
            if (!first_.waitForReadyRead(10000)) return {};
        return first_.readLine().trimmed();
    }

    // Ends the first instance by closing its input; everything it printed after that.
    QByteArray finishFirst() {
        first_.closeWriteChannel();
        first_.waitForFinished(10000);
        return first_.readAllStandardOutput();
    }

    QProcess& first() { return first_; }

private:
    QString folder_;
    QString name_;
    QProcess first_;
};
} // namespace

TEST(SingleInstance, TheFirstClaimHoldsTheNameAndHearsALaterOne) {
    TestHome folder;
    const QString name = uniqueName();
    Platform::SingleInstance first(name, folder.path());
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(QFile::exists(first.lockPath()));

    Platform::SingleInstance second(name, folder.path());
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(second.isPrimary());

    // Another name is another application.
    Platform::SingleInstance other(uniqueName(), folder.path());
    EXPECT_TRUE(other.claim());

    QSignalSpy activations(&first, &Platform::SingleInstance::activationRequested);
    EXPECT_TRUE(second.requestActivation());
    EXPECT_TRUE(activations.wait(10000));
    EXPECT_EQ(activations.count(), 1);
}

TEST(SingleInstance, OnlyTheExactRequestActivates) {
    struct Case {
        const char* what;
        QByteArray payload;
        int activations;
    };
    const Case cases[] = {
        {"another word", "hello\n", 0},
        {"more on the line", "activate now\n", 0},
        {"a line too long to be a request", QByteArray(64, 'a'), 0},
        {"the request", "activate\n", 1},
        {"only the first line counts", "activate\nactivate\n", 1},
    };
    TestHome folder;
    Platform::SingleInstance first(uniqueName(), folder.path());
    ASSERT_TRUE(first.claim());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy activations(&first, &Platform::SingleInstance::activationRequested);
        QLocalSocket client;
        QSignalSpy closed(&client, &QLocalSocket::disconnected);
        client.connectToServer(first.serverName());
        ASSERT_TRUE(client.waitForConnected(10000));
        client.write(c.payload);
        client.flush();
        // The instance hangs up once it has read a line or enough to know it is none.
        ASSERT_TRUE(closed.wait(10000));
        EXPECT_EQ(activations.count(), c.activations);
    }
}

TEST(SingleInstance, ASecondLaunchActivatesTheFirstAndEndsWithStatusZero) {
    TestHome folder;
    Helper helper(folder.path(), uniqueName());
    ASSERT_TRUE(helper.startFirst());

    const auto [status, output] = helper.launch();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "secondary");
    EXPECT_EQ(helper.nextLine(), "activated");

    // In the background a second launch leaves the first alone, and still ends at once.
    const auto [quietStatus, quietOutput] = helper.launch({"--background"});
    EXPECT_EQ(quietStatus, 0);
    EXPECT_EQ(quietOutput, "secondary");

    // A later plain launch is heard; had the background one asked too, that request would have
    // come first and shown up as a third line.
    EXPECT_EQ(helper.launch().first, 0);
    EXPECT_EQ(helper.nextLine(), "activated");
    EXPECT_EQ(helper.finishFirst(), QByteArray());
}

TEST(SingleInstance, ALockLeftByAKilledInstanceDoesNotBlockTheNextLaunch) {
    TestHome folder;
    const QString name = uniqueName();
    {
        Helper crashed(folder.path(), name);
        ASSERT_TRUE(crashed.startFirst());
        crashed.first().kill(); // SIGKILL: no clean-up of the lock or the socket
        ASSERT_TRUE(crashed.first().waitForFinished(10000));
    }
    Platform::SingleInstance probe(name, folder.path());
    ASSERT_TRUE(QFile::exists(probe.lockPath()));
    ASSERT_TRUE(QFile::exists(probe.serverName()));

    Helper next(folder.path(), name);
    ASSERT_TRUE(next.startFirst());
    EXPECT_EQ(next.launch().first, 0);
    EXPECT_EQ(next.nextLine(), "activated");
    next.finishFirst();
}

TEST(SingleInstance, TheRuntimeFolderIsUsedOnlyWhenPrivate) {
    TestHome home;
    home.mkdir("private");
    home.mkdir("shared");
    ASSERT_EQ(::chmod(QFile::encodeName(home("private")).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home("shared")).constData(), 0777), 0);
    home.symlink(home("private"), "link");

    struct Case {
        const char* what;
        QString runtime;
        QString expected;
    };
    const QString temp = QDir::tempPath();
    const Case cases[] = {
        {"private", home("private"), home("private")},
        {"others may enter", home("shared"), temp},
        {"a link", home("link"), temp},
        {"relative", QStringLiteral("private"), temp},
        {"missing", home("missing"), temp},
        {"unset", QString(), temp},
    };
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        EXPECT_EQ(Platform::SingleInstance::defaultFolder(), c.expected);
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

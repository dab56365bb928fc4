// The real program's command line, run as a child process without any display: what it prints
// on either stream and the status it ends with.
#include "app/AppInfo.h"

#include "ChildProgram.h"
#include "TestHome.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
struct Outcome {
    bool finished = false;
    int code = -1;
    QString out;
    QString errors;
};

Outcome run(const TestHome& home, const QStringList& arguments,
            const QMap<QString, QString>& extra) {
    QProcessEnvironment environment = environmentIn(home);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        environment.insert(it.key(), it.value());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home(QStringLiteral("runtime")));
    QDir().mkpath(home(QStringLiteral("runtime")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELTRY_PROGRAM), arguments);
    const Ending end = awaitEnd(process, 20'000);
    Outcome r;
    r.finished = end.finished && end.exit == QProcess::NormalExit;
    r.code = end.code;
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.errors = QString::fromLocal8Bit(end.errors);
    return r;
}

// One line, ended by a line feed.
bool oneLine(const QString& text) {
    return text.endsWith(QLatin1Char('\n')) && text.count(QLatin1Char('\n')) == 1;
}
} // namespace

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplayAndStartNothing) {
    struct Case {
        QStringList arguments;
        bool help;
    };
    const Case cases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--version"}, false},
        {{"-v"}, false},
        // Qt's own options are Qt's; the rest still applies.
        {{"-platform", "offscreen", "--help"}, true},
        {{"--style=Fusion", "-reverse", "--version"}, false},
        {{"--background", "--help"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        TestHome home;
        const Outcome r = run(home, c.arguments, {});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.errors, "");
        if (c.help) {
            EXPECT_TRUE(r.out.startsWith("Usage: ")) << r.out.toStdString();
            for (const char* option : {"--help", "--version", "--background"})
                EXPECT_TRUE(r.out.contains(option)) << option;
        } else {
            EXPECT_EQ(r.out, "Veltry " + AppInfo::version + "\n");
        }
        // Nothing of the application ran: no settings, no data, no single-instance socket.
        EXPECT_TRUE(QDir(home(".config")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
        EXPECT_TRUE(QDir(home(".local")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
        EXPECT_TRUE(QDir(home("runtime")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }
}

// What the user got wrong ends with status 2, a missing display with status 1; either way one
// line on the error stream and nothing else.
TEST(CommandLine, MistakesAndAMissingDisplayEndWithOneLine) {
    struct Case {
        QStringList arguments;
        QMap<QString, QString> environment;
        int code;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--bogus"}, {}, 2, "'bogus'"},
        {{"--backgrund"}, {}, 2, "'backgrund'"},
        {{"--background", "-x"}, {}, 2, "'x'"},
        {{"--background=yes"}, {}, 2, "--background"},
        {{"stray"}, {}, 2, "'stray'"},
        // A mistake counts even beside --help.
        {{"--help", "--bogus"}, {}, 2, "'bogus'"},
        {{}, {}, 1, "DISPLAY"},
        {{"--background"}, {}, 1, "DISPLAY"},
        // No X server listens there.
        {{}, {{"DISPLAY", ":9876"}}, 1, ":9876"},
        {{}, {{"QT_QPA_PLATFORM", "nowhere"}}, 1, "nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.arguments.join(' ') + " " + c.environment.keys().join(' ')).toStdString());
        TestHome home;
        const Outcome r = run(home, c.arguments, c.environment);
        ASSERT_TRUE(r.finished) << "ended by a signal: Qt aborted";
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(oneLine(r.errors)) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.startsWith("veltry: ")) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(c.mentions)) << r.errors.toStdString();
    }
}

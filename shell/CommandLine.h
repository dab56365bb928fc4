#pragma once

#include <QString>
#include <QStringList>

// The program's command line: "--help", "--version" and "--background", beside the options Qt
// reads for itself (-platform, -style, -session and the like). What the user gets wrong ends the
// program with one line, before anything else starts.
namespace CommandLine {
struct Request {
    enum class Action { run, help, version, mistake };
    Action action = Action::run;
    QString mistake; // one line, for Action::mistake
};

// `arguments` as the process got them, the program first.
Request read(const QStringList& arguments);

// The text of --help; needs the application object for the program's name.
QString helpText();
QString versionText();

// Around the making of the application object, which ends the process when no display can be
// reached: until `displayOpened`, Qt's messages are held back, and its fatal one is replaced
// by one line naming the display, after which the process exits with status 1.
void watchForMissingDisplay(const QString& program);
void displayOpened();
} // namespace CommandLine

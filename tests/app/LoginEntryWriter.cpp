// Writes the login item's autostart entry as the Settings window's "Open at login" does, for
// scripts/test to validate it.
//   LoginEntryWriter <autostart folder> <installed program>
// Prints the entry's path; exits 1 when it could not be written.
#include "app/LoginItem.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: LoginEntryWriter <autostart folder> <installed program>\n");
        return 2;
    }
    LoginItem::Context context;
    context.autostartFolder = arguments.at(1);
    context.installedProgram = arguments.at(2);
    if (const Result<void> written = LoginItem::set(true, context); !written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error().description));
        return 1;
    }
    std::printf("%s\n", qPrintable(LoginItem::agent(context).path()));
    return 0;
}

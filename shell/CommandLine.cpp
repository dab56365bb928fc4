/*
 * Turns the process arguments into a request, produces the help and version texts, and takes over
 * Qt's messages while the application object is made. read() drops the options Qt consumes itself,
 * then parses the rest against the same options helpText() prints. watchForMissingDisplay() and
 * displayOpened() are a pair, called in that order around the making of the application object;
 * they share the held messages, the earlier handler and the program name through variables at file
 * level.
 */
#include "shell/CommandLine.h"

#include "app/AppInfo.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {
const QString helpName = QStringLiteral("help");
const QString versionName = QStringLiteral("version");
const QString backgroundName = QStringLiteral("background");

// The options QGuiApplication and QApplication take for themselves; Qt accepts them with one
// dash or two, and those with a value as "-name value" or "-name=value".
const QStringList toolkitOptionsWithValue{
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger"};
const QStringList toolkitFlags{"reverse", "widgetcount"};

// `arguments` less the options Qt reads itself, which the application object takes out later.
QStringList withoutToolkitOptions(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Kept along with what comes after it, so in "-- -style" the last word reaches the parser
        // as a positional argument and read() reports it.
        if (argument == QLatin1String("--")) { // only arguments follow
            kept += arguments.mid(i);
            break;
        }
        // Index 0 is the program, which the parser expects first, so it stays even if it begins
        // with a dash.
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept.append(argument);
            continue;
        }
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool valueAttached = equals >= 0;
        if (valueAttached) name.truncate(equals);
        if (toolkitFlags.contains(name) && !valueAttached) continue;
        if (toolkitOptionsWithValue.contains(name)) {
            // "-style fusion" drops two entries, "-style=fusion" one. When the option comes last,
            // i moves past the end and the loop stops.
            if (!valueAttached) ++i; // its value follows
            continue;
        }
        kept.append(argument);
    }
    return kept;
}

// The background option is declared so that the parser accepts it and the help lists it; read()
// makes nothing of it, and AppDelegate looks for it in its own arguments.
void defineOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Keeps free space on the disk that holds your home folder."));
    parser.addOption({{QStringLiteral("h"), helpName}, QStringLiteral("Show this help and quit.")});
    parser.addOption(
        {{QStringLiteral("v"), versionName}, QStringLiteral("Show the version and quit.")});
    parser.addOption(
        {backgroundName, QStringLiteral("Start without opening the window, as at login; "
                                        "a Veltry already running stays as it is.")});
}

// Owns copies of the text and category, since the context Qt passes to a handler serves that one
// call.
struct HeldMessage {
    QtMsgType type;
    QString text;
    QByteArray category;
};
std::vector<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;
QString programName;

// A set QT_QPA_PLATFORM is named before any display. With DISPLAY ":0" and WAYLAND_DISPLAY
// "wayland-0" both set, the line names ":0".
QString missingDisplay() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString x11 = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!platform.isEmpty())
        return QStringLiteral("cannot open a window with the platform \"%1\" of QT_QPA_PLATFORM.")
            .arg(platform);
    if (x11.isEmpty() && wayland.isEmpty())
        return QStringLiteral(
            "no display to open a window on: neither DISPLAY nor WAYLAND_DISPLAY is set.");
    return QStringLiteral("cannot open a window on the display %1.")
        .arg(x11.isEmpty() ? wayland : x11);
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt would abort after its own lines; the one that matters is which display failed.
        std::fprintf(stderr, "%s: %s\n", qPrintable(programName), qPrintable(missingDisplay()));
        // _Exit runs no exit handlers or static destructors and need not flush streams, so the
        // line is pushed out first. The held messages are dropped.
        std::fflush(stderr);
        std::_Exit(1);
    }
    held.push_back({type, text, QByteArray(context.category ? context.category : "")});
}
} // namespace

namespace CommandLine {
// Mistakes win over --help, and --help over --version: "--help extra" is a mistake, "--help
// --version" shows the help. With none of these the action stays run.
Request read(const QStringList& arguments) {
    QCommandLineParser parser;
    defineOptions(parser);
    Request request;
    if (!parser.parse(withoutToolkitOptions(arguments))) {
        request.action = Request::Action::mistake;
        request.mistake = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        request.action = Request::Action::mistake;
        request.mistake =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    } else if (parser.isSet(helpName)) {
        request.action = Request::Action::help;
    } else if (parser.isSet(versionName)) {
        request.action = Request::Action::version;
    }
    if (request.action == Request::Action::mistake) {
        // One line, whatever the parser's text holds.
        request.mistake = request.mistake.simplified() + QStringLiteral(" See --help.");
    }
    return request;
}

QString helpText() {
    QCommandLineParser parser;
    defineOptions(parser);
    return parser.helpText();
}

QString versionText() {
    return AppInfo::name + QLatin1Char(' ') + AppInfo::version + QLatin1Char('\n');
}

void watchForMissingDisplay(const QString& program) {
    programName = program;
    previousHandler = qInstallMessageHandler(holdMessage);
}

void displayOpened() {
    // The earlier handler goes back before the replay, so the replayed messages reach it instead
    // of being held again.
    qInstallMessageHandler(previousHandler);
    // What Qt said on the way is still worth saying.
    for (const HeldMessage& message : std::exchange(held, {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (previousHandler)
            previousHandler(message.type, context, message.text);
        else
            qt_message_output(message.type, context, message.text);
    }
}
} // namespace CommandLine

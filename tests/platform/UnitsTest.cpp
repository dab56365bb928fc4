/*
 * Checks the reading of systemd units against text held in memory and against unit folders built
 * below a temporary root. Text goes through assignments(), which turns a list of parts into
 * ordered key and value pairs, and a single ExecStart= value goes through command(), which
 * replaces specifiers and splits words. UnitTree joins the two halves: it writes unit files and
 * drop-ins, lets UnitFolders find and order them, and lists the resulting ExecStart= values. Most
 * expectations are plain string lists, in which an empty value stands for a reset and is therefore
 * kept.
 */
#include "platform/Units.h"

#include "EnvGuard.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Units = Platform::Units;
using State = Units::Unit::State;

namespace {
// Starts from the system manager's values and replaces the home and user name, so that results do
// not depend on who runs the tests. What is left alone shows up in the expectations as well: %U
// gives 0 and %t gives /run. The unit is an instance whose file is the template, so %i is tty1 and
// %p is agent.
Units::Specifiers specifiers(const QString& name = QStringLiteral("agent@tty1.service")) {
    Units::Specifiers values = Units::Specifiers::system();
    values.home = QStringLiteral("/home/someone");
    values.userName = QStringLiteral("someone");
    return values.forUnit(name, QStringLiteral("/lib/systemd/system/agent@.service"));
}

// Flattens the pairs to strings in their order, so that a failure prints readably. An empty value
// remains visible as "User=".
QStringList values(const QList<Units::Assignment>& assignments) {
    QStringList found;
    for (const Units::Assignment& assignment : assignments)
        found.append(assignment.key + QLatin1Char('=') + assignment.value);
    return found;
}

// A system below a temporary root, with the folders a unit is looked for in.
struct UnitTree {
    // Declared before folders, whose initialiser calls root.path(); members are initialised in the
    // order of their declaration.
    TestHome root;
    Units::UnitFolders folders = Units::UnitFolders::system(root.path());

    void write(const QString& relative, const QByteArray& content) const {
        root.writeText(relative, content);
    }
    QString operator()(const QString& relative) const { return root(relative); }
    // The ExecStart= values of the unit, in the order the manager applies them.
    QStringList execStarts(const QString& name) const {
        // load() supplies the unit's file and its drop-ins as parts, and one pass over them keeps
        // the order. Nothing is cleared on an empty value: a reset appears as "" in the list. A
        // unit that is not found has no parts and gives an empty list.
        QStringList found;
        for (const Units::Assignment& assignment :
             Units::assignments(folders.load(name).parts, QStringLiteral("Service")))
            if (assignment.key == QLatin1String("ExecStart")) found.append(assignment.value);
        return found;
    }
};
} // namespace

TEST(Units, ReadsTheSectionsAssignmentsAsTheManagerDoes) {
    // A backslash at a line's end turns into one space and the next line keeps its indentation. So
    // "/usr/bin/a \" followed by "  --flag" has one space of its own, one for the backslash and
    // two of indentation, which makes the four spaces expected. Comment lines between the two are
    // dropped without ending the continuation. Two backslashes at the end are an escaped one, so
    // that line ends there and User=y is read on its own.
    const struct {
        const char* what;
        // Bytes rather than text, so that the byte-order mark and the CR LF line ends reach the
        // parser as a file would hold them.
        QByteArray content;
        QStringList expected;
    } cases[] = {
        {"plain",
         "[Unit]\nDescription=x\n[Service]\n  Type = simple \nExecStart=/usr/bin/a\n[Install]\n"
         "WantedBy=multi-user.target\n",
         {"Type=simple", "ExecStart=/usr/bin/a"}},
        {"continued lines",
         "[Service]\nExecStart=/usr/bin/a \\\n  --flag \\\n  --other\nUser=x\n",
         {"ExecStart=/usr/bin/a    --flag    --other", "User=x"}},
        {"comments between continued lines",
         "[Service]\nExecStart=/usr/bin/a \\\n# not this\n; nor this\n  --flag\n",
         {"ExecStart=/usr/bin/a    --flag"}},
        {"an escaped backslash ends the line",
         "[Service]\nExecStart=/usr/bin/a x\\\\\nUser=y\n",
         {"ExecStart=/usr/bin/a x\\\\", "User=y"}},
        {"a continuation at the end of the file",
         "[Service]\nExecStart=/usr/bin/a \\",
         {"ExecStart=/usr/bin/a"}},
        {"empty values are kept, so they reset",
         "[Service]\nExecStart=\nExecStart=/tmp/other\n",
         {"ExecStart=", "ExecStart=/tmp/other"}},
        {"a section is a whole line; other lines are ignored",
         "ExecStart=/outside\n[Service] x\nExecStart=/wrong\n[Service]\nno equals sign\n"
         "=value\nExecStart=/right\n#ExecStart=/commented\n",
         {"ExecStart=/right"}},
        {"a byte-order mark", "\xEF\xBB\xBF[Service]\nUser=a\n", {"User=a"}},
        {"CR LF line ends", "[Service]\r\nUser=a\r\nGroup=b\r\n", {"User=a", "Group=b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(values(Units::assignments({c.content}, "Service")), c.expected);
    }
    // The parts are read in turn: a unit's file, then its drop-ins.
    EXPECT_EQ(values(Units::assignments({"[Service]\nUser=a\n", "[Service]\nUser=\nUser=b\n"},
                                        "Service")),
              (QStringList{"User=a", "User=", "User=b"}));
    // The empty assignment comes last and cancels the a before it, so there is no value at all,
    // which differs from an empty one. In the reverse order, below, b counts.
    const auto settings = Units::assignments({"[Service]\nUser=a\nUser=\n"}, "Service");
    EXPECT_EQ(Units::lastValue(settings, "User"), std::nullopt);
    EXPECT_EQ(
        Units::lastValue(Units::assignments({"[Service]\nUser=\nUser=b\n"}, "Service"), "User"),
        "b");
    // The result is an optional: a word that is not understood equals neither true nor false, so
    // it cannot pass for a no. Case does not matter.
    for (const char* yes : {"1", "yes", "Y", "true", "t", "On"})
        EXPECT_EQ(Units::booleanValue(yes), true) << yes;
    for (const char* no : {"0", "No", "n", "FALSE", "f", "off"})
        EXPECT_EQ(Units::booleanValue(no), false) << no;
    EXPECT_EQ(Units::booleanValue("maybe"), std::nullopt);
}

TEST(Units, ReadsACommandLineAsTheManagerDoes) {
    // The prefixes before the path are taken off first. With @ the next word is the name to show:
    // it is left out of the arguments, and a line that lacks it is refused. Prefixes may be
    // combined, as in -@:, but a second dash or a + with a ! is refused.
    const struct {
        const char* line;
        std::optional<QString> program; // none: the manager rejects the line
        QStringList arguments;
        // Set by + and by a single !, but not by !!.
        bool ownCredentials;
    } cases[] = {
        {"/usr/bin/a b  c", "/usr/bin/a", {"b", "c"}, false},
        {"-/usr/bin/a", "/usr/bin/a", {}, false},
        {"@/usr/bin/a shown-name x", "/usr/bin/a", {"x"}, false},
        {"-@:/usr/bin/a name", "/usr/bin/a", {}, false},
        {"+/usr/bin/a", "/usr/bin/a", {}, true},
        {"!/usr/bin/a", "/usr/bin/a", {}, true},
        {"!!/usr/bin/a", "/usr/bin/a", {}, false},
        {"+!/usr/bin/a", std::nullopt, {}, false},
        {"'/usr/bin/good' --flag", "/usr/bin/good", {"--flag"}, false},
        {"\"/opt/my app/run\" 'one two'", "/opt/my app/run", {"one two"}, false},
        {"-'/usr/bin/x'", "/usr/bin/x", {}, false},
        {"/usr/bin/a'b c'd", "/usr/bin/ab cd", {}, false},
        {"/usr/bin/with\\x20space", "/usr/bin/with space", {}, false},
        {"/usr/bin/a\\sb", "/usr/bin/a b", {}, false},
        {"/usr/bin/caf\\u00e9", "/usr/bin/café", {}, false},
        {"/usr/bin/\\101", "/usr/bin/A", {}, false},
        {"\"/usr/bin/\\\"q\\\"\"", "/usr/bin/\"q\"", {}, false},
        {"/usr/bin/a x\\q", "/usr/bin/a", {"x\\q"}, false},
        {"/usr/bin/a\\q", std::nullopt, {}, false},
        {"/usr/bin/a\\x00", std::nullopt, {}, false},
        {"'/usr/bin/a", std::nullopt, {}, false},
        {"/usr/bin/a 'x", std::nullopt, {}, false},
        {"bin/a", std::nullopt, {}, false},
        {"/usr/bin/../a", std::nullopt, {}, false},
        {"/usr/bin/", std::nullopt, {}, false},
        {"--/usr/bin/a", std::nullopt, {}, false},
        {"@/usr/bin/a", std::nullopt, {}, false},
        {"", std::nullopt, {}, false},
        {"   ", std::nullopt, {}, false},
        {"agent", "agent", {}, false},
        {"/usr/bin/a ; /usr/bin/b", "/usr/bin/a", {}, false},
        // Specifiers are replaced before the words are split.
        {"%h/bin/agent %I %i %%", "/home/someone/bin/agent", {"tty1", "tty1", "%"}, false},
        {"/usr/bin/a %u %U %n %N %p",
         "/usr/bin/a",
         {"someone", "0", "agent@tty1.service", "agent@tty1", "agent"},
         false},
        {"%t/agent", "/run/agent", {}, false},
        {"/usr/bin/%Z", std::nullopt, {}, false},
        {"/usr/bin/a %", std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto command = Units::command(QString::fromUtf8(c.line), specifiers());
        // ASSERT leaves the test on a mismatch, so past the next line both optionals hold a value
        // and can be dereferenced.
        ASSERT_EQ(command.has_value(), c.program.has_value());
        if (!command) continue;
        EXPECT_EQ(command->program, *c.program);
        EXPECT_EQ(command->arguments, c.arguments);
        EXPECT_EQ(command->ownCredentials, c.ownCredentials);
    }
}

TEST(Units, TellsNamesFromPaths) {
    // Covers a plain unit, an instance, a template with nothing after the @, an escaped dash, and
    // a colon with an underscore.
    for (const char* name : {"a.service", "getty@tty1.service", "getty@.service",
                             "dev-disk-by\\x2duuid.swap", "a:b_c.timer"})
        EXPECT_TRUE(Units::isValidName(name)) << name;
    // In turn: empty, no type, nothing before the type, an unknown type, two names with a slash,
    // nothing before the @, two @ signs, and a space.
    for (const char* name : {"", "a", ".service", "a.unknown", "../a.service", "a/b.service",
                             "@x.service", "a@b@c.service", "a b.service"})
        EXPECT_FALSE(Units::isValidName(name)) << name;
    // 252 letters and the 8 characters of .service make 260, over the 255 a file name may have.
    // Each character is valid, so the length alone decides.
    EXPECT_FALSE(Units::isValidName(QString(252, 'a') + ".service"));
    // Only an instance has a template. A template itself and a plain name give an empty string.
    EXPECT_EQ(Units::templateOf("getty@tty1.service"), "getty@.service");
    EXPECT_EQ(Units::templateOf("getty@.service"), "");
    EXPECT_EQ(Units::templateOf("a.service"), "");
    EXPECT_TRUE(Units::isTemplate("getty@.service"));
    EXPECT_FALSE(Units::isTemplate("getty@tty1.service"));
    EXPECT_EQ(Units::prefixOf("getty@tty1.service"), "getty");
    // The prefix ends at the @ or the type, not at a dash.
    EXPECT_EQ(Units::prefixOf("a-b.service"), "a-b");
    EXPECT_EQ(Units::instanceOf("getty@tty1.service"), "tty1");
    // A plain dash stands for a slash and \x2d for a real dash, so both must be told apart in one
    // pass.
    EXPECT_EQ(Units::unescapeName("dev-disk\\x2dx"), "dev/disk-x");
}

TEST(Units, FindsAUnitAndItsDropInsInTheManagersOrder) {
    UnitTree tree;
    const QString lib = "lib/systemd/system/";
    const QString etc = "etc/systemd/system/";
    const QString run = "run/systemd/system/";
    // Each file sets a value that names its origin, so the final list shows both the order and
    // which files were left out.
    tree.write(lib + "agent.service", "[Service]\nExecStart=/usr/bin/vendor\n");
    tree.write(lib + "agent.service.d/20-lib.conf", "[Service]\nExecStart=\nExecStart=/lib20\n");
    tree.write(lib + "agent.service.d/10-both.conf", "[Service]\nExecStart=/lib10\n");
    // The same name in a more important folder hides the other, wherever it sorts.
    tree.write(etc + "agent.service.d/10-both.conf", "[Service]\nExecStart=/etc10\n");
    tree.write(run + "agent.service.d/15-run.conf", "[Service]\nExecStart=/run15\n");
    // None of the next three may show up in the list: the suffix is compared with its case, a name
    // that starts with a dot is passed over, and a link to nothing is ignored.
    tree.write(etc + "agent.service.d/30-upper.CONF", "[Service]\nExecStart=/not-conf\n");
    tree.write(etc + "agent.service.d/.hidden.conf", "[Service]\nExecStart=/hidden\n");
    tree.root.symlink(tree("nowhere.conf"), etc + "agent.service.d/40-dangling.conf");
    // Its name ends in .conf but is not 20-lib.conf, so it hides nothing: /lib20 is still expected
    // below.
    tree.root.symlink("/dev/null", etc + "agent.service.d/20-lib.conf.masked.conf");
    // Drop-ins for every service, and for the names that share a dash prefix.
    tree.write(lib + "service.d/50-all.conf", "[Service]\nExecStart=/every-service\n");
    tree.write(lib + "agent-.service.d/05-prefix.conf", "[Service]\nExecStart=/prefix\n");
    // Drop-ins are sorted by file name across the folders, 10, 15, 20, 50, and not folder by
    // folder. /lib10 is missing because /etc has a file of that name, and the "" before /lib20 is
    // the reset inside 20-lib.conf.
    EXPECT_EQ(tree.execStarts("agent.service"),
              (QStringList{"/usr/bin/vendor", "/etc10", "/run15", "", "/lib20", "/every-service"}));
    // Drop-ins alone do not make a unit: two folders of them match this name already, yet nothing
    // is read until its own file exists. Afterwards the prefix folder counts here, though it did
    // not for agent.service, which has no dash.
    EXPECT_EQ(tree.execStarts("agent-extra.service"), QStringList{});
    tree.write(lib + "agent-extra.service", "[Service]\nExecStart=/extra\n");
    EXPECT_EQ(tree.execStarts("agent-extra.service"),
              (QStringList{"/extra", "/prefix", "/every-service"}));

    // The unit file itself: /etc before /run before the vendor's folder.
    const Units::Unit vendor = tree.folders.load("agent.service");
    EXPECT_EQ(vendor.state, State::loaded);
    EXPECT_EQ(vendor.path, tree(lib + "agent.service"));
    tree.write(etc + "agent.service", "[Service]\nExecStart=/usr/bin/admin\n");
    EXPECT_EQ(tree.folders.load("agent.service").path, tree(etc + "agent.service"));
    // The unit's file is the first part, so its value comes before those of the drop-ins.
    EXPECT_EQ(tree.execStarts("agent.service").first(), "/usr/bin/admin");
}

TEST(Units, AnInstanceFallsBackToItsTemplateAndTakesBothDropIns) {
    UnitTree tree;
    const QString lib = "lib/systemd/system/";
    const QString etc = "etc/systemd/system/";
    tree.write(lib + "getty@.service", "[Service]\nExecStart=-/sbin/agetty -o '-p' %I\n");
    tree.write(lib + "getty@.service.d/10-template.conf", "[Service]\nUser=a\n");
    // The common way to log a console in by itself.
    tree.write(etc + "getty@tty1.service.d/autologin.conf",
               "[Service]\nExecStart=\nExecStart=-/sbin/agetty --autologin root %I\n");
    const Units::Unit tty1 = tree.folders.load("getty@tty1.service");
    EXPECT_EQ(tty1.state, State::loaded);
    // The path is that of the file really read, the template, and not one made from the instance's
    // name.
    EXPECT_EQ(tty1.path, tree(lib + "getty@.service"));
    // The instance's drop-in resets the template's command and sets another. The template's own
    // drop-in is read as well, but it sets User= and so adds nothing to this list.
    EXPECT_EQ(tree.execStarts("getty@tty1.service"),
              (QStringList{"-/sbin/agetty -o '-p' %I", "", "-/sbin/agetty --autologin root %I"}));
    EXPECT_EQ(tree.execStarts("getty@tty2.service"), QStringList{"-/sbin/agetty -o '-p' %I"});
    // An instance's own file wins over the template.
    tree.write(lib + "getty@tty3.service", "[Service]\nExecStart=/own\n");
    EXPECT_EQ(tree.execStarts("getty@tty3.service"), QStringList{"/own"});
    // A template is read as it is, for a socket that starts one per connection.
    EXPECT_EQ(tree.folders.load("getty@.service").state, State::loaded);

    // A link to another unit's file is an alias: the other name's drop-ins count as well.
    tree.write(lib + "real.service", "[Service]\nExecStart=/real\n");
    tree.write(lib + "real.service.d/over.conf", "[Service]\nExecStart=\nExecStart=/over\n");
    // The link lies in etc and its target in lib. The drop-in folder is named after the target, so
    // it is found only if the link's target is taken as a second name.
    tree.root.symlink(tree(lib + "real.service"), etc + "alias.service");
    EXPECT_EQ(tree.execStarts("alias.service"), (QStringList{"/real", "", "/over"}));
}

TEST(Units, MaskedMissingAndUnreadableUnits) {
    UnitTree tree;
    const QString lib = "lib/systemd/system/";
    const QString etc = "etc/systemd/system/";
    // A good file is put in lib under each of these names first. Whatever is wrong in etc must
    // then decide the result; falling back to the good file would hide that the unit in force is
    // masked or cannot be read.
    for (const char* name :
         {"linked", "emptied", "fine", "big", "binary", "piped", "dropped", "maskedbase@"})
        tree.write(lib + name + ".service", "[Service]\nExecStart=/usr/bin/x\n");
    tree.root.symlink("/dev/null", etc + "linked.service");
    // An empty file masks a unit just as a link to /dev/null does.
    tree.write(etc + "emptied.service", "");
    QFile big(tree.root.writeText(etc + "big.service", "[Service]\n"));
    // Grows the file to one byte past the limit, so that its size is the reason for refusing it.
    // Its content would otherwise begin like a valid unit.
    ASSERT_TRUE(big.resize(Units::fileLimit + 1));
    // The byte 0xff never occurs in UTF-8, so this content cannot be decoded as text.
    tree.write(etc + "binary.service", "[Service]\nExecStart=/usr/bin/\xff\n");
    // Opening a pipe for reading normally waits for a writer, and there is none. A loader that
    // opened it like an ordinary file would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree(etc + "piped.service")).constData(), 0644), 0);
    tree.root.mkdir(etc + "dropped.service.d");
    // The unit's file is fine here. One drop-in that cannot be read is enough to make the whole
    // unit unreadable, and the path then names that drop-in.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree(etc + "dropped.service.d/x.conf")).constData(), 0644),
              0);
    tree.root.symlink(tree("nowhere.service"), etc + "fine.service");
    tree.root.symlink("/dev/null", etc + "maskedbase@.service");

    const struct {
        const char* name;
        State state;
        // Left empty where the path is not checked.
        QString path;
    } cases[] = {
        {"linked.service", State::masked, {}},
        {"emptied.service", State::masked, {}},
        // A link to nothing leaves the name to the next folder.
        {"fine.service", State::loaded, tree(lib + "fine.service")},
        {"big.service", State::unreadable, tree(etc + "big.service")},
        {"binary.service", State::unreadable, tree(etc + "binary.service")},
        {"piped.service", State::unreadable, tree(etc + "piped.service")},
        {"dropped.service", State::unreadable, tree(etc + "dropped.service.d/x.conf")},
        {"maskedbase@one.service", State::masked, {}},
        {"gone.service", State::notFound, {}},
        {"../lib/systemd/system/fine.service", State::notFound, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Units::Unit unit = tree.folders.load(c.name);
        EXPECT_EQ(unit.state, c.state);
        if (!c.path.isEmpty()) {
            EXPECT_EQ(unit.path, c.path);
        }
        if (c.state != State::loaded) {
            // Any state but loaded comes without parts, so a caller cannot mistake half of a unit
            // for the whole.
            EXPECT_TRUE(unit.parts.isEmpty());
        }
    }
}

TEST(Units, TheManagersFolders) {
    const QStringList system = Units::UnitFolders::system().folders();
    // Checks relative positions and not the whole list, so further folders in between do not
    // matter.
    EXPECT_LT(system.indexOf("/etc/systemd/system"), system.indexOf("/run/systemd/system"));
    EXPECT_LT(system.indexOf("/run/systemd/system"), system.indexOf("/lib/systemd/system"));
    EXPECT_LT(system.indexOf("/lib/systemd/system"), system.indexOf("/usr/lib/systemd/system"));
    // The root is put before every system folder, including the one that comes first of all.
    EXPECT_EQ(Units::UnitFolders::system("/r").folders().first(), "/r/etc/systemd/system.control");

    QStringList user;
    {
        const EnvGuard config("XDG_CONFIG_HOME"), data("XDG_DATA_HOME");
        // Without the two variables the folders must come from the home passed in, as .config and
        // .local/share. A value in the tester's own environment would change the result.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        // The home is used as given while /r goes before the system-wide folders, as the
        // expectations below show.
        user = Units::UnitFolders::user("/home/someone", "/r").folders();
    }
    EXPECT_EQ(user.first(), "/home/someone/.config/systemd/user.control");
    // The two folders in the home do not stand together: /etc comes after the configuration folder
    // and before the data folder.
    EXPECT_LT(user.indexOf("/home/someone/.config/systemd/user"),
              user.indexOf("/r/etc/systemd/user"));
    EXPECT_LT(user.indexOf("/r/etc/systemd/user"),
              user.indexOf("/home/someone/.local/share/systemd/user"));
    EXPECT_TRUE(user.contains("/r/usr/lib/systemd/user"));
}

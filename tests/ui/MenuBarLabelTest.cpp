#include "ShellFixture.h"

#include "ui/components/Symbols.h"
#include "ui/menubar/MenuBarLabel.h"

#include <QSignalSpy>

using MenuBarLabelTest = ShellFixture;

TEST_F(MenuBarLabelTest, TheToolTipCarriesTheFreeSpaceInDecimalGigabytesInAnyLocale) {
    struct Case {
        qint64 free;
        const char* text;
    };
    const Case cases[] = {
        {42'500'000'000, "42.5 GB"},
        // Below 100 the one-decimal form applies, even where it rounds up to 100.
        {99'990'000'000, "100.0 GB"},
        {100'000'000'000, "100 GB"},
        {100'900'000'000, "100 GB"},
        {123'900'000'000, "123 GB"},
        {1'234'567'000'000, "1234 GB"},
        {0, "0.0 GB"},
    };
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::German)}) {
        // A comma locale still gets a full stop.
        QLocale::setDefault(locale);
        for (const Case& c : cases) {
            diskStatus = {c.free, c.free, 2'000'000'000'000};
            state->refreshDisk();
            drain();
            EXPECT_EQ(label.toolTip(), QStringLiteral("Veltry\n") + c.text)
                << c.free << " in " << locale.name().toStdString();
        }
    }
    QLocale::setDefault(saved);
}

TEST_F(MenuBarLabelTest, TheSymbolWarnsWhileSpaceIsLow) {
    struct Case {
        const char* what;
        DiskStatus disk;
        const char* symbol;
    };
    // The default threshold is 15 GB.
    const Case cases[] = {
        {"plenty", {42'500'000'000, 42'500'000'000, 500'000'000'000}, "checkmark"},
        {"one byte below the threshold",
         {14'999'999'999, 14'999'999'999, 500'000'000'000},
         "exclamationmark"},
        {"at the threshold", {15'000'000'000, 15'000'000'000, 500'000'000'000}, "checkmark"},
        {"no disk figures", {}, "checkmark"},
    };
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    QSignalSpy redraws(&label, &MenuBarLabel::changed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        diskStatus = c.disk;
        redraws.clear();
        state->refreshDisk();
        drain();
        EXPECT_GE(redraws.count(), 1);
        EXPECT_EQ(label.symbol(), QStringLiteral("externaldrive.badge.") + c.symbol);
    }

    // A higher threshold moves the symbol as well.
    diskStatus = {42'500'000'000, 42'500'000'000, 500'000'000'000};
    state->refreshDisk();
    drain();
    redraws.clear();
    settings.setValue("lowSpaceThresholdGB", 50);
    EXPECT_GE(redraws.count(), 1);
    EXPECT_EQ(label.symbol(), "externaldrive.badge.exclamationmark");
}

TEST_F(MenuBarLabelTest, TheIconIsSquareAtEveryTraySizeWhateverTheSpaceSetting) {
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    for (bool showsSpace : {true, false}) {
        SCOPED_TRACE(showsSpace);
        // Nothing is drawn beside the symbol, so the setting changes neither icon nor tool tip.
        settings.setValue("menuBarShowsSpace", showsSpace);
        EXPECT_EQ(label.toolTip(), "Veltry\n50.0 GB");
        for (int size : MenuBarLabel::traySizes) {
            EXPECT_EQ(label.render(size).size(), QSize(size, size));
            EXPECT_EQ(label.render(size, 2.0).size(), QSize(2 * size, 2 * size));
        }
        const QList<QSize> sizes = label.icon().availableSizes();
        EXPECT_EQ(sizes.size(), std::size(MenuBarLabel::traySizes));
        for (const QSize& size : sizes)
            EXPECT_EQ(size.width(), size.height());
        // A size the icon was not made at is scaled, still square.
        EXPECT_EQ(label.icon().pixmap(QSize(20, 20)).size(), QSize(20, 20));
    }
}

TEST_F(MenuBarLabelTest, AppearingInstallsTheMainWindowOpener) {
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    EXPECT_FALSE(state->openMainWindow());
    label.appear();
    ASSERT_TRUE(state->openMainWindow());
    Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
    state->openMainWindow()();
    EXPECT_EQ(opened, QStringList{"main"});
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
}

TEST(ShellSymbols, EveryNameTheShellDrawsResolves) {
    // The tray label's two; the sections have their own test.
    const QStringList names{"externaldrive.badge.checkmark", "externaldrive.badge.exclamationmark"};
    for (const QString& name : names) {
        EXPECT_FALSE(Symbols::path(name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(Symbols::pixmap(name, 16, Qt::black).isNull()) << name.toStdString();
    }
}

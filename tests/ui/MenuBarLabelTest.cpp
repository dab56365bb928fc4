#include "ShellFixture.h"

#include "ui/components/Symbols.h"
#include "ui/menubar/MenuBarLabel.h"
#include "ui/menubar/MenuBarView.h"

#include <QPushButton>
#include <QSignalSpy>

using MenuBarLabelTest = ShellFixture;

TEST(MenuBarLabelText, FreeSpaceInDecimalGigabytes) {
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
        {0, "0.0 GB"},
    };
    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::German)}) {
        // A comma locale still gets a full stop.
        QLocale::setDefault(locale);
        for (const Case& c : cases)
            EXPECT_EQ(MenuBarLabel::freeSpaceText(c.free), c.text) << c.free;
    }
    QLocale::setDefault(saved);
}

TEST_F(MenuBarLabelTest, SymbolTextAndTooltipFollowTheStateAndSetting) {
    diskStatus = {42'500'000'000, 42'500'000'000, 500'000'000'000};
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    EXPECT_EQ(label.symbol(), "externaldrive.badge.checkmark");
    EXPECT_EQ(label.text(), "42.5 GB");
    // Tray slots are square: the text is in the tool tip, never squeezed into the icon.
    EXPECT_EQ(label.toolTip(), "Veltry\n42.5 GB");
    EXPECT_EQ(label.render(22).size(), QSize(22, 22));
    for (const QSize& size : label.icon().availableSizes())
        EXPECT_EQ(size.width(), size.height());

    QSignalSpy redraws(&label, &MenuBarLabel::changed);
    // Below the 15 GB threshold the symbol warns.
    diskStatus = {9'000'000'000, 9'000'000'000, 500'000'000'000};
    state->refreshDisk();
    drain();
    EXPECT_GE(redraws.count(), 1);
    EXPECT_EQ(label.symbol(), "externaldrive.badge.exclamationmark");
    EXPECT_EQ(label.text(), "9.0 GB");

    EXPECT_EQ(label.toolTip(), "Veltry\n9.0 GB");

    // Without the space text the label is the symbol alone.
    redraws.clear();
    settings.setValue("menuBarShowsSpace", false);
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(label.text(), QString());
    EXPECT_EQ(label.toolTip(), "Veltry");
    EXPECT_EQ(label.render(22).size(), QSize(22, 22));
}

TEST_F(MenuBarLabelTest, UnknownDiskFiguresShowTheCheckmark) {
    diskStatus = {};
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    EXPECT_EQ(label.symbol(), "externaldrive.badge.checkmark");
}

TEST_F(MenuBarLabelTest, AppearingInstallsTheOpenerThePanelUses) {
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    MenuBarView panel({state.get(), nullptr, recordingActions()});
    QSignalSpy finished(&panel, &MenuBarView::finished);

    // Before the label was shown there is nothing to open with.
    panel.openButton()->click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(finished.count(), 1);

    label.appear();
    Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
    panel.openButton()->click();
    EXPECT_EQ(opened, QStringList{"main"});
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
    EXPECT_EQ(panel.title(), "Veltry");
    EXPECT_EQ(panel.width(), MenuBarView::panelWidth);
}

TEST(ShellSymbols, EveryNameTheShellDrawsResolves) {
    // The tray label's two; the sections have their own test.
    const QStringList names{"externaldrive.badge.checkmark", "externaldrive.badge.exclamationmark"};
    for (const QString& name : names) {
        EXPECT_FALSE(Symbols::path(name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(Symbols::pixmap(name, 16, Qt::black).isNull()) << name.toStdString();
    }
}

// The tray icon: hint limits, animation order, the restore action, the
// events, and minimising with and without a notification area.
#include "TTrayComp.h"

#include "WaitUntil.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A 16x16 icon of one solid colour, so ColorOf can tell which picture is current from a single
// pixel.
QIcon Picture(Qt::GlobalColor color)
{
    QPixmap p(16, 16);
    p.fill(color);
    return QIcon(p);
}

// The centre pixel at 8,8 of the icon drawn at 16x16.
QRgb ColorOf(const QIcon& icon) { return icon.pixmap(16, 16).toImage().pixel(8, 8); }

}  // namespace

// The second constructor argument says whether a notification area is available; false here.
TEST(TTrayComp, DefaultsAsCreated)
{
    QWidget window;
    TTrayComp tray(&window, false);
    EXPECT_FALSE(tray.GetVisible());
    EXPECT_TRUE(tray.GetHint().isEmpty());
    EXPECT_TRUE(tray.GetHide());
    EXPECT_EQ(tray.GetRestoreOn(), arLeftDblClick);
    EXPECT_EQ(tray.GetPopupMenuOn(), arNone);
    EXPECT_EQ(tray.GetIconIndex(), 0);
    EXPECT_EQ(tray.GetInterval(), 1000);
    EXPECT_FALSE(tray.GetAnimate());
    // The test pins the numeric value of arNone to 6.
    EXPECT_EQ(arNone, 6);
}

// A hint of 63 characters is kept and shown as a tip; a 64-character hint is ignored and the
// earlier hint stays; an empty hint hides the tip.
TEST(TTrayComp, AHintOf63CharactersIsShownAnd64AreIgnored)
{
    QWidget window;
    TTrayComp tray(&window, false);
    const QString fits(63, QChar(0x0416));
    tray.SetHint(fits);
    EXPECT_EQ(tray.GetHint(), fits);
    EXPECT_TRUE(tray.TipShown());
    tray.SetHint(QString(64, 'x'));
    EXPECT_EQ(tray.GetHint(), fits);
    tray.SetHint("");
    EXPECT_FALSE(tray.TipShown());
}

TEST(TTrayComp, AnimationCyclesThePicturesAndNeedsThem)
{
    QWidget window;
    TTrayComp tray(&window, false);
    tray.SetAnimate(true);
    // Without pictures the animation cannot start and GetAnimate stays false.
    EXPECT_FALSE(tray.GetAnimate()) << "no pictures, no animation";

    const QList<QIcon> icons{Picture(Qt::red), Picture(Qt::green), Picture(Qt::blue), Picture(Qt::yellow)};
    // SetIcons takes a pointer to the list, which outlives tray in this test; the first picture,
    // index 0, is shown at once.
    tray.SetIcons(&icons);
    EXPECT_EQ(ColorOf(tray.CurrentIcon()), QColor(Qt::red).rgb());
    // A 10 ms interval keeps the loop short; each wait catches one change of index.
    tray.SetInterval(10);
    tray.SetAnimate(true);
    EXPECT_TRUE(tray.GetAnimate());
    std::vector<int> seen;
    while (seen.size() < 6) {
        const int before = tray.GetIconIndex();
        ASSERT_TRUE(WaitUntil([&] { return tray.GetIconIndex() != before; }, 2000));
        seen.push_back(tray.GetIconIndex());
    }
    // The index steps by one and wraps after the last of the four pictures: 1, 2, 3, 0, 1, 2.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1, 2}));
    tray.SetAnimate(false);
    EXPECT_FALSE(tray.GetAnimate());
    // With the animation off, SetIconIndex picks the picture directly: index 2 is the blue one.
    tray.SetIconIndex(2);
    EXPECT_EQ(ColorOf(tray.CurrentIcon()), QColor(Qt::blue).rgb());
}

TEST(TTrayComp, OnlyTheRestoreActionRestoresAndEveryNotificationRaisesItsEvent)
{
    QWidget window;
    window.show();
    // A notification area is available here, so the icon can be shown.
    TTrayComp tray(&window, true);
    tray.SetVisible(true);
    std::vector<std::string> events;
    tray.OnRestore = [&](TTrayComp*) { events.push_back("restore"); };
    tray.OnLButtonDown = [&](TTrayComp*) { events.push_back("ldown"); };
    tray.OnLButtonUp = [&](TTrayComp*) { events.push_back("lup"); };
    tray.OnLButtonDblClick = [&](TTrayComp*) { events.push_back("ldbl"); };
    tray.OnRButtonDown = [&](TTrayComp*) { events.push_back("rdown"); };
    tray.OnRButtonUp = [&](TTrayComp*) { events.push_back("rup"); };
    tray.OnRButtonDblClick = [&](TTrayComp*) { events.push_back("rdbl"); };
    QMenu menu;
    menu.addAction("x");
    tray.SetPopupMenu(&menu);
    // The right double click is sent before the left one, so the order of events shows which
    // notification raised OnRestore.
    for (TrayMouse m : {TrayMouse::LButtonDown, TrayMouse::LButtonUp, TrayMouse::RButtonDown, TrayMouse::RButtonUp,
                        TrayMouse::RButtonDblClick, TrayMouse::LButtonDblClick})
        tray.MouseNotification(m);
    // Every notification raises its own event; only the left double click, the default RestoreOn,
    // also raises OnRestore, and it comes before ldbl.
    EXPECT_EQ(events, (std::vector<std::string>{"ldown", "lup", "rdown", "rup", "rdbl", "restore", "ldbl"}));
    EXPECT_FALSE(menu.isVisible()) << "PopupMenuOn arNone opens nothing";
    // After SetPopupMenuOn(arRightClickUp) a right button up opens the menu; it is closed so no
    // popup outlives the test.
    tray.SetPopupMenuOn(arRightClickUp);
    tray.MouseNotification(TrayMouse::RButtonUp);
    EXPECT_TRUE(menu.isVisible());
    menu.close();
}

TEST(TTrayComp, MinimisingGoesToTheTrayOnlyWhenTheIconIsThere)
{
    struct Case {
        const char* name;
        bool trayAvailable;
        bool visible;
        bool windowShownAfter;
    };
    // With the icon shown, minimising hides the window; with no notification area, or with the
    // icon removed again, the window stays visible though minimised.
    const std::vector<Case> cases = {
        {"icon shown", true, true, false},
        {"no notification area", false, true, true},
        {"icon removed again: Hide false", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.show();
        TTrayComp tray(&window, c.trayAvailable);
        tray.SetVisible(true);
        if (!c.visible)
            tray.SetVisible(false);
        // Hide is true after the icon is shown and turns false when the icon is removed again.
        EXPECT_EQ(tray.GetHide(), c.visible);
        int minimized = 0;
        tray.OnMinimize = [&](TTrayComp*) { ++minimized; };
        // OnMinimize fires exactly once and the window is minimised in every case.
        tray.Minimize();
        EXPECT_EQ(minimized, 1);
        EXPECT_TRUE(window.isMinimized());
        EXPECT_EQ(window.isVisible(), c.windowShownAfter);
        tray.MouseNotification(TrayMouse::LButtonDown);
        EXPECT_EQ(window.isVisible(), c.windowShownAfter) << "a single click restores nothing";
        // The left double click restores in every case: the window is shown again and no longer
        // minimised.
        tray.MouseNotification(TrayMouse::LButtonDblClick);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
    }
}

// The StatusNotifier desktops report one activation per click and never a
// double click: with RestoreOnActivation a click restores; without it a click
// stays a click; the double click restores either way.
TEST(TTrayComp, AnActivationRestoresWhereTheDesktopReportsNoDoubleClick)
{
    struct Case {
        const char* name;
        bool onActivation;
        QSystemTrayIcon::ActivationReason reason;
        bool restored;
    };
    // Only a Trigger with RestoreOnActivation, or a DoubleClick, restores; Context and MiddleClick
    // never do.
    const std::vector<Case> cases = {
        {"click, restore on activation", true, QSystemTrayIcon::Trigger, true},
        {"click, as specified", false, QSystemTrayIcon::Trigger, false},
        {"double click", true, QSystemTrayIcon::DoubleClick, true},
        {"context click", true, QSystemTrayIcon::Context, false},
        {"middle click", true, QSystemTrayIcon::MiddleClick, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.show();
        TTrayComp tray(&window, true);
        tray.SetVisible(true);
        tray.SetRestoreOnActivation(c.onActivation);
        int restores = 0;
        tray.OnRestore = [&](TTrayComp*) { ++restores; };
        // Minimising first hides the window, so a restore is visible as isVisible turning true.
        tray.Minimize();
        ASSERT_FALSE(window.isVisible());
        // The reason is passed straight in, as the icon's activation would deliver it.
        tray.Activated(c.reason);
        EXPECT_EQ(window.isVisible(), c.restored);
        EXPECT_EQ(restores, c.restored ? 1 : 0);
    }
}

// The scan and modem dialogs through the main window's toolbar: a new
// register (declined, stopped at once, and meters registered through the
// windows against k57sim), adding one meter with the schedule held off the
// line, the remote-network dialog's number filter and the modem dialog shown
// from the toolbar. VG_SCREENSHOT_DIR, when set, receives pictures of the dialogs.
#include "PollerHome.h"
#include "SimLine.h"
#include "TEditDigital.h"
#include "TFCreateNetReestr.h"
#include "TFMain.h"
#include "TFRemNet.h"
#include "TFRemovedConnection.h"
#include "TIniFile.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Owns a main window built on the test home's folder, front end and modem, shown at once; the tree
// is found by its object name "TreeView1", so it stays null if the window has no tree of that
// name.
struct ScanWindow {
    explicit ScanWindow(PollerHome& home) : home(home), window(home.Path(), home.frontEnd, home.modem)
    {
        window.show();
        tree = window.findChild<QTreeWidget*>("TreeView1");
    }
    ~ScanWindow()
    {
        // The poller's link is closed before the window is destroyed; WaitUntil with a condition
        // that never holds only lets its 20 ms run out before the members go.
        window.Poller.Link().Close();
        WaitUntil([] { return false; }, 20);
    }
    // Runs while the modal dialog is open, then closes it with its cancel button.
    template <class Dialog>
    void WhileOpen(Dialog* dialog, const std::function<void()>& inside)
    {
        // The timer has to be armed before the call that opens the dialog modally
        // (MainSpeedB1Click and the like); its 50 ms then run out inside the dialog's own event
        // loop. The dialog is the timer's context object, so the lambda is dropped if the dialog
        // is destroyed first.
        QTimer::singleShot(50, dialog, [dialog, inside] {
            inside();
            dialog->BitBtn2->click();
            if (dialog->isVisible())  // a scan was still running: the first press stops it
                dialog->BitBtn2->click();
        });
    }
    // Assumes a tool button of that name exists in the window; findChild returns null otherwise.
    bool ToolButtonDown(const char* name) const { return window.findChild<QToolButton*>(name)->isChecked(); }

    PollerHome& home;
    TFMain window;
    QTreeWidget* tree = nullptr;
};

// Does nothing when VG_SCREENSHOT_DIR is unset or empty; otherwise writes <dir>/<name>.png.
void Screenshot(QWidget* widget, const char* name)
{
    const QByteArray dir = qgetenv("VG_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Reads one key of a meter's section in VgDevices.ini; "-" comes back when the key is missing, so
// the tests read "-" as erased.
QString Reg(PollerHome& home, const QString& section, const char* key)
{
    return TIniFile(home.File("VgDevices.ini")).ReadString(section, QString::fromUtf8(key), QStringLiteral("-"));
}

}  // namespace

// Two meters are registered, at net addresses 7 and 8, before the new-register button is pressed
// twice: first answered no, then answered yes.
TEST(ScanWindow, ANewRegisterDeclinedLeavesTheRegisterAndStoppedAtOnceErasesIt)
{
    PollerHome home;
    home.WriteSettings({"1049", "2002"});
    home.WriteRegister(MeterSection("1049", "COM1", 7) + MeterSection("2002", "COM2", 8));
    ScanWindow w(home);

    // The front end answers the warning question with no, so the press must change nothing.
    home.frontEnd.answer = false;
    w.window.MainSpeedB1Click();
    ASSERT_EQ(home.frontEnd.questions.size(), 1u);
    EXPECT_EQ(home.frontEnd.questions[0],
              std::make_pair(QString("Прежняя конфигурация будет утеряна\nПродолжить?"), QString("Предупреждение.")));
    EXPECT_FALSE(w.ToolButtonDown("MainSpeedB1"));
    EXPECT_EQ(w.window.Settings.Devises(), (QStringList{"1049", "2002"}));
    EXPECT_EQ(Reg(home, "2002", "NetAddress"), "8");

    home.frontEnd.answer = true;
    bool downWhileOpen = false, treeEnabled = true, timers = true;
    // Captured while the dialog is open: the toolbar button down, the tree disabled, and neither
    // poll timer running during the scan.
    w.WhileOpen(w.window.CreateNetReestr(), [&] {
        downWhileOpen = w.ToolButtonDown("MainSpeedB1");
        treeEnabled = w.tree->isEnabled();
        timers = w.window.Poller.Timer(TNetPoller::PollTimer::SetTask).isActive() || w.window.Poller.Timer(TNetPoller::PollTimer::WorkTask).isActive();
    });
    w.window.MainSpeedB1Click();
    EXPECT_TRUE(downWhileOpen);
    EXPECT_FALSE(treeEnabled);
    EXPECT_FALSE(timers);
    EXPECT_FALSE(w.ToolButtonDown("MainSpeedB1"));
    // Answering yes and cancelling at once still empties the device list and erases both sections'
    // keys.
    EXPECT_TRUE(w.window.Settings.Devises().isEmpty());
    EXPECT_EQ(Reg(home, "1049", "Serial"), "-");
    EXPECT_EQ(Reg(home, "2002", "Serial"), "-");
    EXPECT_TRUE(w.tree->isEnabled());
    EXPECT_EQ(w.tree->topLevelItem(0)->childCount(), 0);
    // After the dialog closes, the work-task timer runs again.
    EXPECT_TRUE(w.window.Poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());
}

TEST(ScanWindow, MetersAreRegisteredThroughTheWindowsAndAddingOneHoldsTheScheduleOff)
{
    k57sim::MeterConfig first, second;
    first.address = 3;
    first.serial = "3001";
    second.address = 9;
    second.serial = "3009";
    // The simulated line answers at addresses 3 and 9; Start returns the pseudo-terminal path,
    // which the [Ports] section maps to COM2.
    k57sim::SimLine line(k57sim::Scenario().AddMeter(first).AddMeter(second));
    const QString pty = line.Start();
    PollerHome home;
    home.WriteSettings({}, {"[Ports]", "COM2=" + pty});
    ScanWindow w(home);
    TFCreateNetReestr* dialog = w.window.CreateNetReestr();

    w.WhileOpen(dialog, [&] {
        dialog->ComboBox1->setCurrentText("COM2");
        // A range of 2..4 takes in address 3 only, so 3001 is found and 3009 at address 9 is left
        // for the second part of the test.
        dialog->EDig1->setText("2");
        dialog->EDig2->setText("4");
        dialog->BitBtn1->click();
        // BitBtn1 stays disabled while the scan runs; its re-enabling, waited for up to 20 s,
        // marks the end of the scan.
        EXPECT_FALSE(dialog->BitBtn1->isEnabled());
        Screenshot(dialog, "FCreateNetReestr");
        ASSERT_TRUE(WaitUntil([&] { return dialog->BitBtn1->isEnabled(); }, 20000));
    });
    w.window.MainSpeedB1Click();
    // One confirmation is shown for the one meter found.
    EXPECT_EQ(home.frontEnd.confirmations.size(), 1u);
    EXPECT_EQ(w.window.Settings.Devises(), QStringList{"3001"});
    EXPECT_EQ(Reg(home, "3001", "PC Port"), "COM2");
    EXPECT_EQ(Reg(home, "3001", "NetAddress"), "3");
    // Child rows of top-level item 0 are the registered meters.
    ASSERT_EQ(w.tree->topLevelItem(0)->childCount(), 1);

    // One more meter at one address: EDig2 follows EDig1; no scheduled poll starts meanwhile.
    bool single = false, workTask = true;
    w.WhileOpen(dialog, [&] {
        dialog->EDig1->clear();
        QTest::keyClicks(dialog->EDig1, "9");
        // Holds only if EDig2 is disabled and shows the same address, 9.
        single = !dialog->EDig2->isEnabled() && dialog->EDig2->text() == "9";
        dialog->BitBtn1->click();
        ASSERT_TRUE(WaitUntil([&] { return dialog->BitBtn1->isEnabled(); }, 20000));
        // Read after the scan ends but while the dialog is still open: the work-task timer must
        // still be stopped.
        workTask = w.window.Poller.Timer(TNetPoller::PollTimer::WorkTask).isActive();
    });
    // MainSpeedB2 adds meters to the existing register, so 3009 is appended after 3001 rather than
    // replacing it.
    w.window.MainSpeedB2Click();
    EXPECT_TRUE(single);
    EXPECT_FALSE(workTask);
    EXPECT_FALSE(w.ToolButtonDown("MainSpeedB2"));
    EXPECT_EQ(w.window.Settings.Devises(), (QStringList{"3001", "3009"}));
    EXPECT_EQ(Reg(home, "3009", "NetAddress"), "9");
    EXPECT_EQ(w.tree->topLevelItem(0)->childCount(), 2);
    // The schedule starts again once the dialog closes.
    EXPECT_TRUE(w.window.Poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());
}

TEST(ScanWindow, TheModemDialogsFilterTypedNumbersAndListTheSavedOnes)
{
    PollerHome home;
    // Two saved numbers, each a key of [Telephone numbers] with its port as the value; both
    // dialogs list them in file order.
    home.WriteSettings({}, {"[Telephone numbers]", "5551234=COM1", "P8,495=COM2"});
    ScanWindow w(home);
    TFRemNet* remNet = w.window.RemNet();
    TFRemovedConnection* modem = w.window.RemovedConnection();
    EXPECT_EQ(remNet->ComboBox2->count(), 2);
    EXPECT_EQ(modem->ComboBox2->itemText(1), "P8,495");

    w.WhileOpen(remNet, [&] {
        EXPECT_FALSE(w.tree->isEnabled());
        // Typed as a person types: into the box that has the focus, which
        // passes the keys on to its line edit.
        for (QWidget* target : {static_cast<QWidget*>(remNet->ComboBox2), static_cast<QWidget*>(remNet->ComboBox2->lineEdit())}) {
            SCOPED_TRACE(target->metaObject()->className());
            remNet->ComboBox2->setEditText("");
            // Worked example: "12a-P,w! x;=@T" keeps 1, 2, P, comma, w, !, ;, =, @ and T and drops
            // a, '-', space and x, which gives "12P,w!;=@T". The Cyrillic key that follows is
            // dropped too.
            QTest::keyClicks(target, "12a-P,w! x;=@T");
            QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Ж"));
            QApplication::sendEvent(target, &cyrillic);
            EXPECT_EQ(remNet->ComboBox2->currentText(), "12P,w!;=@T");
            // Backspace still works through the filter and takes off the last kept character, T.
            QTest::keyClick(target, Qt::Key_Backspace);
            EXPECT_EQ(remNet->ComboBox2->currentText(), "12P,w!;=@");
        }
        Screenshot(remNet, "FRemNet");
    });
    // Opens the remote-network dialog modally; WhileOpen armed above closes it, and the toolbar
    // button must pop back up.
    w.window.MainSpeedB3Click();
    EXPECT_FALSE(w.ToolButtonDown("MainSpeedB3"));

    // From the toolbar: shown without blocking, nothing dialled, the boxes usable.
    w.window.findChild<QToolButton*>("MainSpeedB4")->click();
    // Visible straight after click() returns, so this button shows the modem dialog without a
    // modal loop.
    EXPECT_TRUE(modem->isVisible());
    EXPECT_FALSE(modem->Button1->isEnabled());
    EXPECT_TRUE(modem->ComboBox1->isEnabled());
    EXPECT_EQ(modem->Label2->text(), "OK");
    Screenshot(modem, "FRemovedConnection");
    modem->Button2->click();
    EXPECT_FALSE(modem->isVisible());
}

// A number the settings file cannot hold as a key ('=' inside, ';' in front),
// dialled with "Сохранить в файле" on: the dialog says so, naming the number,
// nothing is dialled or written, and the program goes on.
TEST(ScanWindow, ANumberTheSettingsFileRefusesIsNamedAndThePollerLives)
{
    PollerHome home;
    home.WriteSettings({});
    ScanWindow w(home);
    TFRemNet* remNet = w.window.RemNet();
    TFRemovedConnection* modem = w.window.RemovedConnection();
    // One number with '=' inside and one that starts with ';'; each is tried in both dialogs.
    for (const char* number : {"555=1", ";5551"}) {
        SCOPED_TRACE(number);
        w.WhileOpen(remNet, [&] {
            remNet->ComboBox2->setEditText("");
            QTest::keyClicks(remNet->ComboBox2, number);
            // The filter lets both characters through, so the refusal checked next comes from
            // saving the number, not from typing it.
            ASSERT_EQ(remNet->ComboBox2->currentText(), number);
            remNet->CheckBox1->setChecked(true);
            remNet->BitBtn1->click();
            // The message names the number in double quotes, and BitBtn1 stays enabled so another
            // number can be tried.
            EXPECT_TRUE(remNet->Label6->text().contains(QString("\"%1\"").arg(number))) << remNet->Label6->text().toStdString();
            EXPECT_TRUE(remNet->BitBtn1->isEnabled());
        });
        w.window.MainSpeedB3Click();

        w.window.MainSpeedB4Click();
        modem->ComboBox2->setEditText("");
        QTest::keyClicks(modem->ComboBox2, number);
        modem->CheckBox1->setChecked(true);
        // Button1Click is called directly because the dialog is shown without blocking; the link
        // must stay closed afterwards.
        modem->Button1Click();
        EXPECT_TRUE(modem->Label2->text().contains(QString("\"%1\"").arg(number))) << modem->Label2->text().toStdString();
        EXPECT_FALSE(w.window.Poller.Link().GetOpened());
        modem->Button2->click();
    }
    // Neither refused number reached the [Telephone numbers] section.
    EXPECT_TRUE(w.window.Settings.TelephoneNumbers().isEmpty());
    w.window.close();
    // Width saved under FMain in poller_tests_SP.ini on close must equal the window's width.
    EXPECT_EQ(TIniFile(home.File("poller_tests_SP.ini")).ReadInteger("FMain", "Width", 0), w.window.width())
        << "closing still saves the placement";
}

// The port boxes offer every port of section Ports besides COM1..COM4.
TEST(ScanWindow, ThePortBoxesOfferTheMappedPorts)
{
    PollerHome home;
    // COM2 is already one of COM1..COM4 and appears once; ConnectTimeOut is not a COM key and is
    // not offered.
    home.WriteSettings({}, {"[Ports]", "COM2=/dev/ttyUSB0", "COM7=tcp://127.0.0.1:4001", "ConnectTimeOut=3000"});
    ScanWindow w(home);
    for (QComboBox* box : {w.window.CreateNetReestr()->ComboBox1, w.window.RemNet()->ComboBox1,
                           w.window.RemovedConnection()->ComboBox1}) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, (QStringList{"COM1", "COM2", "COM3", "COM4", "COM7"}));
        EXPECT_EQ(box->currentText(), "COM1");
    }
}

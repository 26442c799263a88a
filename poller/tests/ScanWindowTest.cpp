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
#include "WaitUntil.h"

#include <QApplication>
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

struct ScanWindow {
    explicit ScanWindow(PollerHome& home) : home(home), window(home.Path(), home.frontEnd, home.modem)
    {
        window.show();
        tree = window.findChild<QTreeWidget*>("TreeView1");
    }
    ~ScanWindow()
    {
        window.Poller.VgNetCommunication1.Close();
        WaitUntil([] { return false; }, 20);
    }
    // Runs while the modal dialog is open, then closes it with its cancel button.
    template <class Dialog>
    void WhileOpen(Dialog* dialog, const std::function<void()>& inside)
    {
        QTimer::singleShot(50, dialog, [dialog, inside] {
            inside();
            dialog->BitBtn2->click();
            if (dialog->isVisible())  // a scan was still running: the first press stops it
                dialog->BitBtn2->click();
        });
    }
    bool ToolButtonDown(const char* name) const { return window.findChild<QToolButton*>(name)->isChecked(); }

    PollerHome& home;
    TFMain window;
    QTreeWidget* tree = nullptr;
};

void Screenshot(QWidget* widget, const char* name)
{
    const QByteArray dir = qgetenv("VG_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

QString Reg(PollerHome& home, const QString& section, const char* key)
{
    return TIniFile(home.File("VgDevices.ini")).ReadString(section, QString::fromUtf8(key), QStringLiteral("-"));
}

}  // namespace

TEST(ScanWindow, ANewRegisterDeclinedLeavesTheRegisterAndStoppedAtOnceErasesIt)
{
    PollerHome home;
    home.WriteSettings({"1049", "2002"});
    home.WriteRegister(MeterSection("1049", "COM1", 7) + MeterSection("2002", "COM2", 8));
    ScanWindow w(home);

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
    w.WhileOpen(w.window.CreateNetReestr(), [&] {
        downWhileOpen = w.ToolButtonDown("MainSpeedB1");
        treeEnabled = w.tree->isEnabled();
        timers = w.window.Poller.TimerSetTask.isActive() || w.window.Poller.TimerWorkTask.isActive();
    });
    w.window.MainSpeedB1Click();
    EXPECT_TRUE(downWhileOpen);
    EXPECT_FALSE(treeEnabled);
    EXPECT_FALSE(timers);
    EXPECT_FALSE(w.ToolButtonDown("MainSpeedB1"));
    EXPECT_TRUE(w.window.Settings.Devises().isEmpty());
    EXPECT_EQ(Reg(home, "1049", "Serial"), "-");
    EXPECT_EQ(Reg(home, "2002", "Serial"), "-");
    EXPECT_TRUE(w.tree->isEnabled());
    EXPECT_EQ(w.tree->topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(w.window.Poller.TimerWorkTask.isActive());
}

TEST(ScanWindow, MetersAreRegisteredThroughTheWindowsAndAddingOneHoldsTheScheduleOff)
{
    k57sim::MeterConfig first, second;
    first.address = 3;
    first.serial = "3001";
    second.address = 9;
    second.serial = "3009";
    k57sim::SimLine line(k57sim::Scenario().AddMeter(first).AddMeter(second));
    const QString pty = line.Start();
    PollerHome home;
    home.WriteSettings({}, {"[Ports]", "COM2=" + pty});
    ScanWindow w(home);
    TFCreateNetReestr* dialog = w.window.CreateNetReestr();

    w.WhileOpen(dialog, [&] {
        dialog->ComboBox1->setCurrentText("COM2");
        dialog->EDig1->setText("2");
        dialog->EDig2->setText("4");
        dialog->BitBtn1->click();
        EXPECT_FALSE(dialog->BitBtn1->isEnabled());
        Screenshot(dialog, "FCreateNetReestr");
        ASSERT_TRUE(WaitUntil([&] { return dialog->BitBtn1->isEnabled(); }, 20000));
    });
    w.window.MainSpeedB1Click();
    EXPECT_EQ(home.frontEnd.confirmations.size(), 1u);
    EXPECT_EQ(w.window.Settings.Devises(), QStringList{"3001"});
    EXPECT_EQ(Reg(home, "3001", "PC Port"), "COM2");
    EXPECT_EQ(Reg(home, "3001", "NetAddress"), "3");
    ASSERT_EQ(w.tree->topLevelItem(0)->childCount(), 1);

    // One more meter at one address: EDig2 follows EDig1; no scheduled poll starts meanwhile.
    bool single = false, workTask = true;
    w.WhileOpen(dialog, [&] {
        dialog->EDig1->clear();
        QTest::keyClicks(dialog->EDig1, "9");
        single = !dialog->EDig2->isEnabled() && dialog->EDig2->text() == "9";
        dialog->BitBtn1->click();
        ASSERT_TRUE(WaitUntil([&] { return dialog->BitBtn1->isEnabled(); }, 20000));
        workTask = w.window.Poller.TimerWorkTask.isActive();
    });
    w.window.MainSpeedB2Click();
    EXPECT_TRUE(single);
    EXPECT_FALSE(workTask);
    EXPECT_FALSE(w.ToolButtonDown("MainSpeedB2"));
    EXPECT_EQ(w.window.Settings.Devises(), (QStringList{"3001", "3009"}));
    EXPECT_EQ(Reg(home, "3009", "NetAddress"), "9");
    EXPECT_EQ(w.tree->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(w.window.Poller.TimerWorkTask.isActive());
}

TEST(ScanWindow, TheModemDialogsFilterTypedNumbersAndListTheSavedOnes)
{
    PollerHome home;
    home.WriteSettings({}, {"[Telephone numbers]", "5551234=COM1", "P8,495=COM2"});
    ScanWindow w(home);
    TFRemNet* remNet = w.window.RemNet();
    TFRemovedConnection* modem = w.window.RemovedConnection();
    EXPECT_EQ(remNet->ComboBox2->count(), 2);
    EXPECT_EQ(modem->ComboBox2->itemText(1), "P8,495");

    w.WhileOpen(remNet, [&] {
        EXPECT_FALSE(w.tree->isEnabled());
        remNet->ComboBox2->setEditText("");
        QTest::keyClicks(remNet->ComboBox2->lineEdit(), "12a-P,w! x;=@T");
        QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Ж"));
        QApplication::sendEvent(remNet->ComboBox2->lineEdit(), &cyrillic);
        EXPECT_EQ(remNet->ComboBox2->currentText(), "12P,w!;=@T");
        QTest::keyClick(remNet->ComboBox2->lineEdit(), Qt::Key_Backspace);
        EXPECT_EQ(remNet->ComboBox2->currentText(), "12P,w!;=@");
        Screenshot(remNet, "FRemNet");
    });
    w.window.MainSpeedB3Click();
    EXPECT_FALSE(w.ToolButtonDown("MainSpeedB3"));

    // From the toolbar: shown without blocking, nothing dialled, the boxes usable.
    w.window.findChild<QToolButton*>("MainSpeedB4")->click();
    EXPECT_TRUE(modem->isVisible());
    EXPECT_FALSE(modem->Button1->isEnabled());
    EXPECT_TRUE(modem->ComboBox1->isEnabled());
    EXPECT_EQ(modem->Label2->text(), "OK");
    Screenshot(modem, "FRemovedConnection");
    modem->Button2->click();
    EXPECT_FALSE(modem->isVisible());
}

// The plug-in loaded by file name into a desktop host (a QApplication whose
// program folder is a temporary one), driving a link on the simulator's pty.
#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "SimLine.h"
#include "TIniFile.h"
#include "TVgNetCommunication.h"
#include "VgDeviceApi.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Set in main before any test runs; SetUp writes Device_1.ini and the Baza folder under it.
QString g_home;  // the host's program folder, given with --home

// Resolves the four entry points by name, as the poller would; a missing symbol leaves its pointer
// null, which SetUp checks for UpDateBaza.
struct Library {
    QLibrary file{QStringLiteral(VG_BIN_DIR "/Lib/VgDevice_1.so")};
    TDeviceNameProc deviceName = reinterpret_cast<TDeviceNameProc>(file.resolve("DeviceName"));
    TTestDeviceProc testDevice = reinterpret_cast<TTestDeviceProc>(file.resolve("TestDevice"));
    TUpDateBazaProc upDateBaza = reinterpret_cast<TUpDateBazaProc>(file.resolve("UpDateBaza"));
    TUpDateCloseProc upDateClose = reinterpret_cast<TUpDateCloseProc>(file.resolve("UpDateClose"));
};

// One Library for the whole run: the .so stays loaded between tests, so the plug-in's kept state,
// such as its progress dialog and settings, carries over from test to test.
Library& Plugin()
{
    static Library library;
    return library;
}

// The captions of the modal dialogs shown while it lives.
class ModalCaptions : public QObject {
public:
    ModalCaptions() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show is caught as a dialog appears, so a dialog that opens and closes within one exec is
        // still recorded.
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isModal())
                captions.append(dialog->windowTitle());
        // false lets every event go on unchanged.
        return false;
    }
    QStringList captions;
};

class PluginLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Plugin().upDateBaza) << Plugin().file.errorString().toStdString();
        // The simulated meter's counts fix the expected rows: 12 hourly, 4 daily and 2 events.
        k57sim::MeterConfig meter;
        meter.clock = 602535138u;
        meter.hourly.count = 12;
        meter.daily.count = 4;
        meter.events = {{2, 602500000u, 0, 0, 0}, {3, 602510000u, 0, 0, 0}};
        line = std::make_unique<k57sim::SimLine>(k57sim::Scenario().AddMeter(meter));
        link.SetWorkType(tcK57);
        link.SetNetSlaveAddress(7);
        link.SetTimeOut(1200);
        link.SetRepetition(true);
        link.SetDelay(30);
        // The pty's name is kept as UTF-8 bytes because info.PcPort points into them.
        port = line->Start().toUtf8();
        ASSERT_TRUE(link.Open(QString::fromUtf8(port)));

        // The meter as its test left it; the tables as the poller creates them.
        archive = g_home + "/Baza";
        QDir().mkpath(archive);
        TIniFile ini(g_home + "/Device_1.ini");
        ini.WriteString("1049", "Version", "1.75");
        ini.WriteInteger("1049", "Type", 26);
        ini.WriteInteger("1049", "Password", 40617395);
        CreateArchiveFiles(archive, "1049");
        archiveUtf8 = archive.toUtf8();

        // The plug-in reads Serial and PathBaza through these pointers, so they point into fixture
        // members that outlive every call.
        info.DeviceType = 1;
        info.NetAddress = 7;
        info.Serial = "1049";
        info.PcPort = port.constData();
        info.PathBaza = archiveUtf8.constData();
        info.ConnectType = 1;
        info.HourLog = 1;
        info.StatusLabel = &status;
        // UsableInfo reads the record back from this role of column 0.
        node.setData(0, kTreeInfoRole, quintptr(&info));
    }
    void TearDown() override
    {
        link.Close();
        // Waits up to a second for the close to take effect before the archive folder goes.
        WaitUntil([&] { return !link.GetOpened(); }, 1000);
        QDir(archive).removeRecursively();
    }

    uint32_t Rows(const char* suffix) const
    {
        // Opens the table anew on each call, so it counts what has been written so far, even while
        // a run goes on.
        return DbfTable(ArchiveFiles::TablePath(archive, "1049", suffix)).RecordCount();
    }
    // Request frames the meter received.
    int Requests() const
    {
        // Counts every frame from the computer, repetitions included.
        int requests = 0;
        for (const auto& e : line->Log())
            requests += e.direction == k57sim::Exchange::FromComputer;
        return requests;
    }

    std::unique_ptr<k57sim::SimLine> line;
    TVgNetCommunication link;
    QByteArray port, archiveUtf8;
    QString archive;
    TTreeInfo info{};
    QTreeWidgetItem node;
    QLabel status;
    uint8_t netAccess = 1;
};

}  // namespace

TEST_F(PluginLibraryTest, DeviceNameAndCloseWithoutARun)
{
    EXPECT_STREQ(Plugin().deviceName(), "Тепловодосчетчик K57");
    // With no meter test and no run, UpDateClose touches nothing, so the status label stays empty.
    Plugin().upDateClose();  // nothing running: nothing happens
    EXPECT_EQ(status.text(), "");
}

TEST_F(PluginLibraryTest, BackgroundRunReturnsAtOnceAndFreesTheLineAfterTheEvents)
{
    // Zero marks the line as taken; each entry point must set it back to 1 when it leaves the line
    // free.
    netAccess = 0;
    Plugin().testDevice(&node, &link, &netAccess);
    EXPECT_EQ(netAccess, 1);
    // The meter test has loaded the password from Device_1.ini into the link.
    EXPECT_EQ(link.GetPassword(), 40617395u);

    netAccess = 0;
    Plugin().upDateBaza(&node, &link, &netAccess, 0, 1);
    // A background run only starts here; it goes on in the link's reply events while WaitUntil
    // spins the event loop.
    EXPECT_EQ(netAccess, 0) << "returned before any reply was handled";
    bool eventsBeforeFree = true;
    // At the moment the run frees the line, M must already hold both events, so a host polling the
    // flag never sees a half-written run.
    ASSERT_TRUE(WaitUntil([&] {
        if (netAccess == 0)
            return false;
        eventsBeforeFree = Rows("M.dbf") == 2;
        return true;
    }, 30000));
    EXPECT_TRUE(eventsBeforeFree);
    EXPECT_EQ(Rows("C.dbf"), 1u);
    EXPECT_EQ(Rows("H.dbf"), 12u);
    EXPECT_EQ(Rows("D.dbf"), 4u);
    EXPECT_EQ(status.text(), "Чтение завершено");
    // closeWhenDone was 1 in this call.
    EXPECT_TRUE(WaitUntil([&] { return !link.GetOpened(); }, 1000)) << "close-when-done closes the port";
}

TEST_F(PluginLibraryTest, InteractiveRunShowsItsProgressAndCanBeAborted)
{
    // A full run in the progress dialog, which closes itself at the end: the
    // run takes a few tens of milliseconds, so the dialog is caught as it is
    // shown, not looked for at some moment.
    Plugin().testDevice(&node, &link, &netAccess);
    ModalCaptions shown;
    netAccess = 0;
    // interactive is 1: the call returns only after the dialog has closed, so the line is free and
    // the tables are written on return.
    Plugin().upDateBaza(&node, &link, &netAccess, 1, 0);
    EXPECT_EQ(netAccess, 1);
    EXPECT_EQ(shown.captions, QStringList{QStringLiteral("Прибор №1049")});
    EXPECT_EQ(Rows("H.dbf"), 12u);
    // closeWhenDone was 0, so the port stays open for the next run.
    EXPECT_TRUE(link.GetOpened());

    // "Прервать" during the daily area: table D stays as it was, the line is free.
    line->AdvanceClock(7, 3 * 86400);
    line->SetReplyDelay(40);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = QApplication::activeModalWidget();
        if (!dialog || status.text() != QStringLiteral("Чтение суточного архива"))
            return;
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Прервать"))
                button->click();
    });
    // Every 20 ms the timer looks for the daily stage by its status text and clicks the dialog's
    // Прервать button.
    poll.start(20);
    netAccess = 0;
    Plugin().upDateBaza(&node, &link, &netAccess, 1, 0);
    poll.stop();
    EXPECT_EQ(netAccess, 1);
    EXPECT_EQ(Rows("H.dbf"), 12u + 72u);
    EXPECT_EQ(Rows("D.dbf"), 4u);
    EXPECT_EQ(status.text(), "Чтение прервано");
    const int requests = Requests();
    // 1500 ms is longer than the link's 1200 ms time-out, so a repetition or a next request would
    // show up; only a request already on its way may still be counted.
    WaitUntil([] { return false; }, 1500);
    EXPECT_LE(Requests(), requests + 1) << "no request after the one in transit";
    EXPECT_EQ(Rows("D.dbf"), 4u);
}

TEST_F(PluginLibraryTest, EscapeAndTheWindowsCloseAbortTheRun)
{
    Plugin().testDevice(&node, &link, &netAccess);
    line->SetReplyDelay(40);  // a run slow enough to be caught in its hourly area
    // Escape and the window's close each get a full run of their own, one after the other.
    const std::pair<const char*, std::function<void(QWidget*)>> ways[] = {
        {"Escape", [](QWidget* dialog) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(dialog, &escape);
         }},
        {"window close", [](QWidget* dialog) { dialog->close(); }},
    };
    for (const auto& [way, closeDialog] : ways) {
        SCOPED_TRACE(way);
        QTimer poll;
        int ticks = 0;
        // A structured binding cannot be captured directly before C++20, so closeDialog is copied
        // in by an init-capture.
        QObject::connect(&poll, &QTimer::timeout, [&, closeDialog = closeDialog] {
            if (++ticks > 1000) {  // 20 s: do not hang the suite
                ADD_FAILURE() << "the dialog did not close";
                Plugin().upDateClose();
                return;
            }
            auto* dialog = QApplication::activeModalWidget();
            // The hourly stage is caught by its status text; closing the dialog then must abort
            // the run as Прервать does.
            if (dialog && status.text() == QStringLiteral("Чтение часового архива"))
                closeDialog(dialog);
        });
        poll.start(20);
        netAccess = 0;
        Plugin().upDateBaza(&node, &link, &netAccess, 1, 0);
        poll.stop();
        EXPECT_EQ(netAccess, 1);
        EXPECT_EQ(status.text(), QStringLiteral("Чтение прервано"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Nothing more goes out: no next request, no repetition at the time-out.
        WaitUntil([] { return false; }, 200);  // the simulator has read what was written
        const int requests = Requests();
        // Again longer than the 1200 ms time-out, here with no request allowed at all.
        WaitUntil([] { return false; }, 1500);
        EXPECT_EQ(Requests(), requests);
    }
}

TEST_F(PluginLibraryTest, FailedInteractiveRunKeepsTheLineBusyUntilItsMessageIsClosed)
{
    QFile::remove(archive + "/1049D.dbf");  // the run fails at the daily area
    Plugin().testDevice(&node, &link, &netAccess);
    // 2 is neither busy nor free, so a value never written shows.
    uint8_t accessWhileShown = 2, accessAfterSecondCall = 2;
    bool secondReturned = false, firstStillModal = false;
    QString shownText;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = QApplication::activeModalWidget();
        // The failed run's status names the missing file; that is the sign its message is showing.
        if (!dialog || status.text().indexOf("1049D.dbf") < 0)
            return;
        poll.stop();
        accessWhileShown = netAccess;
        shownText = dialog->findChild<QLabel*>("LabelState")->text();
        // A host timer starts the next poll while the message is shown.
        Plugin().upDateBaza(&node, &link, &netAccess, 1, 0);
        secondReturned = true;
        // The nested call is refused while the first is busy: it returns at once, opens no dialog
        // and leaves the flag at 0.
        firstStillModal = QApplication::activeModalWidget() == dialog;
        accessAfterSecondCall = netAccess;
        // Closing the message ends the outer exec, and only then is the line freed.
        dialog->findChild<QPushButton*>("BitBtn1")->click();  // the user has read it
    });
    poll.start(20);
    netAccess = 0;
    Plugin().upDateBaza(&node, &link, &netAccess, 1, 0);
    poll.stop();
    EXPECT_EQ(accessWhileShown, 0);
    EXPECT_NE(shownText.indexOf("1049D.dbf"), -1) << shownText.toStdString();
    EXPECT_TRUE(secondReturned);
    EXPECT_TRUE(firstStillModal) << "the second call ran no dialog of its own";
    EXPECT_EQ(accessAfterSecondCall, 0);
    EXPECT_EQ(netAccess, 1);
    EXPECT_EQ(Rows("H.dbf"), 12u) << "the second call started no run";
}

TEST_F(PluginLibraryTest, SerialThatLeavesTheArchiveFolderIsRefused)
{
    // A serial with a path step is refused by both entry points before anything is read or
    // written.
    info.Serial = "../1049";
    netAccess = 0;
    Plugin().testDevice(&node, &link, &netAccess);
    EXPECT_EQ(netAccess, 1);
    netAccess = 0;
    Plugin().upDateBaza(&node, &link, &netAccess, 0, 0);
    EXPECT_EQ(netAccess, 1);
    EXPECT_EQ(status.text(), QStringLiteral("Недопустимый серийный номер прибора"));
    WaitUntil([] { return false; }, 100);
    // The simulator saw no frame, and Device_1.ini gained no section for the bad serial.
    EXPECT_TRUE(line->Log().empty());
    EXPECT_EQ(TIniFile(g_home + "/Device_1.ini").ReadSections(), QStringList{"1049"});
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // offscreen lets the dialogs run without a display, unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // home lives until main returns, so its folder serves every test.
    QTemporaryDir home;
    g_home = home.path();
    QByteArray homeArg = home.path().toUtf8();
    std::vector<char*> args(argv, argv + argc);
    // The plug-in derives its program folder from QCoreApplication::arguments, so --home leads it
    // to the temporary folder.
    args.push_back(const_cast<char*>("--home"));
    args.push_back(homeArg.data());
    // count leaves out the null that ends the argument array.
    int count = int(args.size());
    args.push_back(nullptr);
    // A QApplication, not a QCoreApplication, so the plug-in sees widgets and shows its dialogs.
    QApplication app(count, args.data());
    return RUN_ALL_TESTS();
}

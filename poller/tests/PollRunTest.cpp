// Polls through the real plug-in against k57sim: by hand and from the
// schedule, two pending requests, the watchdog, ports that do not open, a
// busy line, meters behind a modem and a rebuild while a run holds its node.
#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "PollerHome.h"
#include "SimLine.h"
#include "WaitUntil.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Every simulated meter reports this same clock, and Meter() dates its one event 7200 s (two
// hours) before it.
constexpr uint32_t kClock = 602535138u;  // 02.12.2010 18:52:18

// Builds one simulated meter with 30 hourly and 6 daily archive records. The tests later expect
// exactly these counts as rows: H.dbf 30 when HourLog is on, D.dbf 6.
k57sim::MeterConfig Meter(int address, const char* serial)
{
    k57sim::MeterConfig m;
    m.address = address;
    m.serial = serial;
    m.clock = kClock;
    m.hourly.count = 30;
    m.daily.count = 6;
    m.events.push_back({2, kClock - 7200u, 1, 0, 0});
    return m;
}

// The meters' settings as their first test left them: no test dialog at the poll.
QStringList Device1(const QStringList& serials)
{
    // Each serial gives one six-line section, so {"1049", "2050"} yields 12 lines with the same
    // version, type and password in both.
    QStringList lines;
    for (const QString& s : serials)
        lines << "[" + s + "]" << "DeviceSerial=" + s << "Version=1.75" << "Type=26" << "DeviceType=1"
              << "Password=40617395";
    return lines;
}

// The fixture owns the program folder and the simulated line. Start() must run once before Free(),
// because Free() dereferences home.poller.
class PollRun : public ::testing::Test {
protected:
    // A line with these meters on COM1 and the register sections given.
    TNetPoller& Start(const std::vector<k57sim::MeterConfig>& meters, const QStringList& devises,
                      const QStringList& registerLines)
    {
        // Serials are collected in meter order for Device_1.ini. The "Devises" keys and the
        // register come in separately, so a test may list meters that the simulator does not have.
        k57sim::Scenario scenario;
        QStringList serials;
        for (const auto& m : meters) {
            scenario.AddMeter(m);
            serials << m.serial;
        }
        // The line is started first because its pty path becomes COM1's value in the settings. The
        // register and Device_1.ini are then written, and the poller is opened last.
        line = std::make_unique<k57sim::SimLine>(scenario);
        const QString pty = line->Start();
        home.WriteSettings(devises, {"[Ports]", "COM1=" + pty});
        home.WriteRegister(registerLines);
        home.WriteDevice1(Device1(serials));
        return home.Start();
    }
    // The link is closed and the predicate never holds, so WaitUntil spends its whole 20 ms before
    // members go. The line, declared after home, is destroyed before the poller.
    ~PollRun() override
    {
        if (home.poller) {
            home.poller->Link().Close();
            WaitUntil([] { return false; }, 20);
        }
    }
    // Opens the archive table that ArchiveFiles names for this serial and suffix under Baza and
    // returns its record count. The suffix is, for example, "D.dbf" for the daily table.
    int Rows(const char* serial, const char* suffix) const
    {
        return int(DbfTable(ArchiveFiles::TablePath(home.Baza(), serial, suffix)).RecordCount());
    }
    // The tests read NetAccess 1 as a free line and 0 as a line held by a run. Returns false if
    // the line is still held when the limit (60 s by default) runs out.
    bool Free(int limitMs = 60000) { return WaitUntil([&] { return home.poller->NetAccess() == 1; }, limitMs); }
    // Searches every status recorded so far, not just the last one, for an exact match.
    bool Contains(const char* status) const
    {
        const auto& s = home.frontEnd.statuses;
        return std::find(s.begin(), s.end(), QString::fromUtf8(status)) != s.end();
    }

    PollerHome home;
    std::unique_ptr<k57sim::SimLine> line;
};

}  // namespace

TEST_F(PollRun, UpdateByHandReadsTheMeterWithTheProgressDialog)
{
    TNetPoller& poller = Start({Meter(7, "1049")}, {"1049"}, MeterSection("1049", "COM1", 7, 1, {"Auto=0"}));
    // The plug-in's progress dialog is modal for a poll the user started.
    bool dialogSeen = false;
    // The probe fires every 5 ms. It can only fire before N3Click returns if events are processed
    // inside that call, so a true flag shows a modal widget existed during the poll.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { dialogSeen |= QApplication::activeModalWidget() != nullptr; });
    probe.start(5);
    EXPECT_EQ(poller.N3Click(poller.Root()->child(0), true), TNetPoller::PollStart::Started);
    probe.stop();
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(poller.NetAccess(), 1) << "an interactive run returns when it has ended";
    EXPECT_EQ(Rows("1049", "C.dbf"), 1);
    // Six rows, the daily.count that Meter() gave the simulator.
    EXPECT_EQ(Rows("1049", "D.dbf"), 6);
    EXPECT_EQ(Rows("1049", "M.dbf"), 1);
    EXPECT_EQ(Rows("1049", "H.dbf"), 0);  // HourLog off
    EXPECT_TRUE(Contains("Проверка прибора"));
    // The same text with and without a full stop is checked as two separate status entries.
    EXPECT_TRUE(Contains("Проверка прибора."));
    EXPECT_TRUE(Contains("Обновление архивов."));
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::SetTask).isActive());
    EXPECT_FALSE(poller.Timer(TNetPoller::PollTimer::Out).isActive()) << "a manual local poll runs without the watchdog";
    // The link was set up for the meter.
    EXPECT_EQ(poller.Link().GetNetSlaveAddress(), 7);
    // 240 is the NetMasterAddress that WriteSettings writes, and 7 is the meter's NetAddress.
    EXPECT_EQ(poller.Link().GetNetMasterAddress(), 240);
}

TEST_F(PollRun, AScheduledPollRunsWithoutDialogsUnderTheWatchdog)
{
    TNetPoller& poller = Start({Meter(7, "1049")}, {"1049"},
                               MeterSection("1049", "COM1", 7, 1,
                                            {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=3", "HourLog=1"}));
    // The clock is fixed at 03:00:40 so that the SetTask tick matches DayHour=3 and raises the
    // meter's request, which the next line asserts.
    poller.Clock = [] { return Today(3, 0, 40); };
    poller.TimerSetTaskTimer();
    ASSERT_TRUE(poller.DeviceTimers()[0].Request);
    poller.TimerWorkTaskTimer();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // With NetAccess still 0, the scheduled run is still going when the tick returns.
    EXPECT_EQ(poller.NetAccess(), 0) << "UpDateBaza returns before the run ends";
    EXPECT_FALSE(poller.DeviceTimers()[0].Request);
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::Out).isActive());
    ASSERT_TRUE(Free());
    // HourLog=1 here, so all 30 hourly records the simulator holds are archived.
    EXPECT_EQ(Rows("1049", "H.dbf"), 30);
    EXPECT_EQ(Rows("1049", "D.dbf"), 6);
}

TEST_F(PollRun, TwoPendingRequestsArePolledInRegisterOrderOneAtATime)
{
    // 2050 comes first both in "Devises" and in the register, so timer index 0 is 2050 and index 1
    // is 1049.
    TNetPoller& poller =
        Start({Meter(7, "1049"), Meter(8, "2050")}, {"2050", "1049"},
              MeterSection("2050", "COM1", 8, 1, {"Auto=1"}) + MeterSection("1049", "COM1", 7, 1, {"Auto=1"}));
    poller.RequestPoll(0);
    poller.RequestPoll(1);
    // The first tick starts 2050 and clears only its request.
    poller.TimerWorkTaskTimer();
    EXPECT_FALSE(poller.DeviceTimers()[0].Request);
    poller.TimerWorkTaskTimer();  // the line is busy: the second request waits
    EXPECT_TRUE(poller.DeviceTimers()[1].Request);
    ASSERT_TRUE(Free());
    EXPECT_EQ(Rows("2050", "D.dbf"), 6);
    // 1049 has no rows after 2050's run ends, which shows the two runs did not overlap.
    EXPECT_EQ(Rows("1049", "D.dbf"), 0);
    // Only now, with the line free, does a tick take the second request.
    poller.TimerWorkTaskTimer();
    EXPECT_FALSE(poller.DeviceTimers()[1].Request);
    ASSERT_TRUE(Free());
    EXPECT_EQ(Rows("1049", "D.dbf"), 6);
}

TEST_F(PollRun, TheWatchdogEndsAHungScheduledPollAndSwitchesAutomaticPollingOff)
{
    TNetPoller& poller = Start({Meter(7, "1049")}, {"1049"}, MeterSection("1049", "COM1", 7, 1, {"Auto=1"}));
    // Meter 7 never answers. The watchdog interval is cut to 400 ms so that it fires within the
    // 5-s wait below.
    line->SetSilent(7, true);
    poller.SetInterval(TNetPoller::PollTimer::Out, 400);
    poller.RequestPoll(0);
    poller.TimerWorkTaskTimer();
    // Image 2 is the icon of an automatically polled meter and 4 the greyed one, as the register
    // test also shows.
    EXPECT_EQ(NodeImage(poller.Root()->child(0)), 2);
    ASSERT_TRUE(WaitUntil([&] { return !poller.DeviceTimers()[0].Auto; }, 5000));
    EXPECT_EQ(NodeImage(poller.Root()->child(0)), 4);
    // The watchdog's switch-off is written to the register file, not only to the timer.
    EXPECT_EQ(TIniFile(home.File("VgDevices.ini")).ReadString("1049", "Auto", ""), "0");
    ASSERT_TRUE(Free(2000));
    EXPECT_TRUE(WaitUntil([&] { return !poller.Link().GetOpened(); }, 1000));
    EXPECT_FALSE(poller.Timer(TNetPoller::PollTimer::Out).isActive());
    // Once Auto is off, Delete is offered, which the menu rules withhold from an automatically
    // polled meter.
    EXPECT_TRUE(poller.MenuFor(poller.Root()->child(0)).Delete);
}

TEST_F(PollRun, APortThatDoesNotOpenIsFreedAfterAManualPollOnly)
{
    // /dev/null is not a directory, so /dev/null/tty cannot be opened. Both meters fail on the
    // port whether or not the simulator has them.
    TNetPoller& poller =
        Start({Meter(7, "1049")}, {"1049", "2050"},
              MeterSection("1049", "/dev/null/tty", 7, 1, {"Auto=0"}) +
                  MeterSection("2050", "/dev/null/tty", 8, 1, {"Auto=1"}));
    EXPECT_EQ(poller.N3Click(poller.Root()->child(0), true), TNetPoller::PollStart::PortFailed);
    EXPECT_EQ(home.frontEnd.statuses.back(), "Невозможно открыть порт /dev/null/tty");
    // After a manual poll the line is free again within 2 s.
    EXPECT_TRUE(Free(2000));

    // Index 1 is 2050, the automatic one.
    poller.RequestPoll(1);
    poller.TimerWorkTaskTimer();
    EXPECT_EQ(home.frontEnd.statuses.back(), "Невозможно открыть порт /dev/null/tty");
    // An automatic poll on a failed port keeps the line held for at least the next second, with
    // the watchdog armed.
    EXPECT_FALSE(Free(1000)) << "an automatic poll's line waits for the watchdog";
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::Out).isActive());
}

TEST_F(PollRun, ABusyLineRefusesAPollAndTheMenuItemDoesNothing)
{
    TNetPoller& poller = Start({Meter(7, "1049")}, {"1049"}, MeterSection("1049", "COM1", 7, 1, {"Auto=0"}));
    // Holds the line as a running poll would.
    TNetPollerProbe::SetNetAccess(poller, 0);
    // The menu's click refuses silently, while PollNode refuses with exactly one warning, so the
    // two paths differ only in the message.
    EXPECT_EQ(poller.N3Click(poller.Root()->child(0), true), TNetPoller::PollStart::LineBusy);
    EXPECT_TRUE(home.frontEnd.messages.empty());
    EXPECT_EQ(poller.PollNode(poller.Root()->child(0), true), TNetPoller::PollStart::LineBusy);
    ASSERT_EQ(home.frontEnd.messages.size(), 1u);
    EXPECT_EQ(home.frontEnd.messages[0],
              (std::pair<QString, QString>{"Устройство занято другим прибором.", "Внимание"}));
}

TEST_F(PollRun, AModemMeterIsPolledAtOnceWhenTheLineIsUpAndOtherwiseDialledFirst)
{
    TNetPoller& poller =
        Start({Meter(7, "1049")}, {"1049"},
              MeterSection("1049", "COM1", 7, 2, {"TelephoneNumbe=5551234", "Auto=0"}));
    QTreeWidgetItem* node = poller.Root()->child(0);

    // Not connected, and the dial is cancelled: the schedule tick stays off until the next build.
    EXPECT_EQ(poller.N3Click(node, true), TNetPoller::PollStart::ModemCancelled);
    ASSERT_EQ(home.modem.dials.size(), 1u);
    EXPECT_EQ(home.modem.dials[0].port, "COM1");
    EXPECT_EQ(home.modem.dials[0].number, "5551234");
    // The dial's caption is built from the meter's serial.
    EXPECT_EQ(home.modem.dials[0].caption, "Удаленное соединение 1049");
    EXPECT_FALSE(home.modem.boxesEnabled);
    EXPECT_FALSE(poller.Timer(TNetPoller::PollTimer::SetTask).isActive());
    EXPECT_FALSE(poller.Timer(TNetPoller::PollTimer::Out).isActive());
    // A cancelled dial leaves the line free.
    EXPECT_EQ(poller.NetAccess(), 1);

    // Already connected: polled at once, the watchdog stays armed, the dial request withdrawn.
    home.modem.ready = true;
    // With the modem ready, no dial is made: the poll starts at once, and the dial request is
    // withdrawn once.
    EXPECT_EQ(poller.N3Click(node, false), TNetPoller::PollStart::Started);
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::Out).isActive());
    ASSERT_TRUE(Free());
    EXPECT_EQ(Rows("1049", "D.dbf"), 6);
    EXPECT_EQ(home.modem.withdrawn, 1);
}

TEST_F(PollRun, AScheduledModemPollWaitsForTheModemDialogAndACancelStopsAutomaticPolling)
{
    TNetPoller& poller =
        Start({Meter(7, "1049")}, {"1049"},
              MeterSection("1049", "COM1", 7, 2, {"TelephoneNumbe=5551234", "Auto=1"}));
    poller.RequestPoll(0);
    // While the modem dialog is the active window, the tick leaves the request pending and dials
    // nothing.
    home.modem.active = true;
    poller.TimerWorkTaskTimer();
    EXPECT_TRUE(poller.DeviceTimers()[0].Request) << "waits while the modem dialog is the active window";
    EXPECT_TRUE(home.modem.dials.empty());

    home.modem.active = false;
    // The dial from a scheduled poll carries an empty caption. connects is false, so it fails: the
    // request is consumed and both the WorkTask and Out timers stop.
    poller.TimerWorkTaskTimer();
    ASSERT_EQ(home.modem.dials.size(), 1u);
    EXPECT_EQ(home.modem.dials[0].caption, "");
    EXPECT_FALSE(poller.DeviceTimers()[0].Request);
    EXPECT_FALSE(poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());
    EXPECT_FALSE(poller.Timer(TNetPoller::PollTimer::Out).isActive());
    // A rebuild re-arms the work tick stopped by the cancel.
    ASSERT_TRUE(poller.BuildTree());
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());

    // The dial succeeds: the window gets the focus and the meter is read.
    home.modem.connects = true;
    poller.RequestPoll(0);
    poller.TimerWorkTaskTimer();
    // A successful dial gives the main window the focus once and keeps the work tick running.
    EXPECT_EQ(home.frontEnd.focused, 1);
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());
    ASSERT_TRUE(Free());
    EXPECT_EQ(Rows("1049", "D.dbf"), 6);
}

TEST_F(PollRun, ARebuildWaitsUntilTheRunHoldingItsNodeHasFreedTheLine)
{
    TNetPoller& poller = Start({Meter(7, "1049")}, {"1049"}, MeterSection("1049", "COM1", 7, 1, {"Auto=1"}));
    QTreeWidgetItem* root = poller.Root();
    poller.RequestPoll(0);
    poller.TimerWorkTaskTimer();
    ASSERT_EQ(poller.NetAccess(), 0);
    // The rebuild is accepted but deferred, so the root, and with it the node the run holds, stays
    // the same object while NetAccess is 0.
    EXPECT_TRUE(poller.BuildTree());
    EXPECT_TRUE(poller.RebuildPending());
    EXPECT_EQ(poller.Root(), root);
    ASSERT_TRUE(Free());
    // After the line is freed the deferred rebuild completes within 2 s and replaces the root.
    ASSERT_TRUE(WaitUntil([&] { return !poller.RebuildPending(); }, 2000));
    EXPECT_NE(poller.Root(), root);
    EXPECT_EQ(Rows("1049", "D.dbf"), 6);
}

TEST_F(PollRun, ALibraryWithoutTestDeviceConsumesTheRequestSilently)
{
    // The fake viewer library is copied under the name of type 1's plug-in into a Lib folder
    // inside home, and PathLib points there.
    const QString lib = home.dir.filePath("Lib");
    QDir().mkpath(lib);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VG_TESTS_DIR "/libvg_fake_viewer.so"), lib + "/VgDevice_1.so"));
    // The fixture's Start() is bypassed because it would write the real plug-in folder as PathLib.
    line = std::make_unique<k57sim::SimLine>(k57sim::Scenario().AddMeter(Meter(7, "1049")));
    home.WriteSettings({"1049"}, {"[Ports]", "COM1=" + line->Start()}, lib);
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=1"}));
    TNetPoller& poller = home.Start();
    EXPECT_EQ(NodeImage(poller.Root()->child(0)), 2);
    poller.RequestPoll(0);
    poller.TimerWorkTaskTimer();
    // The request is taken, the line is free again, and nothing is shown or written to the status.
    EXPECT_FALSE(poller.DeviceTimers()[0].Request);
    EXPECT_EQ(poller.NetAccess(), 1);
    EXPECT_TRUE(home.frontEnd.statuses.empty());
    EXPECT_TRUE(home.frontEnd.messages.empty());
}

TEST_F(PollRun, ALinkKeptOpenWithoutAutoCloseKeepsAMeterOnAnotherPortOut)
{
    TNetPoller& poller =
        Start({Meter(7, "1049")}, {"1049", "2050"},
              MeterSection("1049", "COM1", 7, 1, {"Auto=0", "AutoClose=0"}) + MeterSection("2050", "COM2", 8, 1, {"Auto=0"}));
    EXPECT_EQ(poller.N3Click(poller.Root()->child(0), false), TNetPoller::PollStart::Started);
    ASSERT_TRUE(Free());
    // For 300 ms the link stays open on COM1 after the run has freed the line.
    EXPECT_FALSE(WaitUntil([&] { return !poller.Link().GetOpened(); }, 300))
        << "without AutoClose the plug-in leaves the link open";
    EXPECT_EQ(poller.N3Click(poller.Root()->child(1), false), TNetPoller::PollStart::PortFailed);
    EXPECT_EQ(home.frontEnd.statuses.back(), "Невозможно открыть порт COM2");
    EXPECT_TRUE(poller.LastPortError().contains("COM2")) << poller.LastPortError().toStdString();
    // The port error names both the port that failed and the port the link still holds.
    EXPECT_TRUE(poller.LastPortError().contains("COM1")) << "the port the link is still open on";
    EXPECT_TRUE(Free(2000));
}

// The watchdog gives up a silent meter's scheduled poll at the very instant a
// work tick comes, in either order, as the daemon runs it (no "Auto" switched
// off). The timers are fired by hand at the instants their clock would fire
// them. The given-up run ends before the next poll starts; the line is then
// held by that next run until it ends: neither the 500-ms timer nor another
// tick frees it or opens another port beside it.
class WatchdogAtATick : public PollRun {
protected:
    // Runs one poll sequence. watchdogFirst chooses whether the watchdog or the work tick fires
    // first at the shared instant.
    void Run(bool watchdogFirst);
};

TEST_F(WatchdogAtATick, TheWatchdogFirstFreesTheLineOnlyAtTheEndOfTheRunItGaveUp) { Run(true); }
TEST_F(WatchdogAtATick, TheTickFirstFreesTheLineOnlyAtTheEndOfTheRunItGaveUp) { Run(false); }

void WatchdogAtATick::Run(bool watchdogFirst)
{
    // A second simulated line carries meter 8 and serves as COM2. Meters 7 and 9 share the first
    // line, behind COM1.
    k57sim::SimLine other(k57sim::Scenario().AddMeter(Meter(8, "2050")));
    const QString otherPty = other.Start();
    const QStringList automatic = {"Auto=1", "HourLog=1"};
    TNetPoller& poller = Start({Meter(7, "1049"), Meter(9, "3060")}, {"1049", "2050", "3060"},
                               MeterSection("1049", "COM1", 7, 1, automatic) +
                                   MeterSection("2050", "COM2", 8, 1, automatic) +
                                   MeterSection("3060", "COM1", 9, 1, automatic));
    // The settings are rewritten with both ports, where Start() wrote only COM1 with the pty that
    // line->Start() returned.
    home.WriteSettings({"1049", "2050", "3060"}, {"[Ports]", "COM1=" + line->SlavePath(), "COM2=" + otherPty});
    // Start() wrote Device_1.ini only for the meters on the first line, so 2050 is added here.
    home.WriteDevice1(Device1({"1049", "2050", "3060"}));
    poller.StopSchedule();  // the test is the clock: it fires every timer itself
    poller.SetRetriesLineFaults(true);
    line->SetSilent(7, true);
    QStringList events;
    // The signals are recorded in the order they are emitted; the expected sequences below compare
    // against this list.
    QObject::connect(&poller, &TNetPoller::pollStarted, [&](const QString& s) { events << "start " + s; });
    QObject::connect(&poller, &TNetPoller::lineFreed, [&] { events << "free"; });
    QStringList faults;
    QObject::connect(&poller, &TNetPoller::lineFault, [&](const QString& s, const QString& why) {
        faults << s + ": " + why;
    });
    // Requests indexes 0 to 2, which follow the register order 1049, 2050, 3060.
    for (int i = 0; i < 3; ++i)
        poller.RequestPoll(i);
    poller.TimerWorkTaskTimer();  // 1049 starts; the watchdog is armed
    ASSERT_EQ(events, QStringList{"start 1049"});
    // Gives the silent meter's run 1.5 s to be underway with no answer.
    WaitUntil([] { return false; }, 1500);  // 1049 repeats its request: silent

    // An hour later, 360 ticks of 10 s: the watchdog and a tick at one instant.
    if (watchdogFirst) {
        poller.TimerOutTimer();
        poller.TimerWorkTaskTimer();
    } else {
        // The first tick finds the line still held by 1049. After the watchdog, a further tick is
        // needed to start 2050.
        poller.TimerWorkTaskTimer();
        poller.TimerOutTimer();
        poller.TimerWorkTaskTimer();  // the next tick
    }
    EXPECT_EQ(events, (QStringList{"start 1049", "free", "start 2050"}))
        << "1049 ended before 2050 started: " << events.join(", ").toStdString();
    // Unlike the standalone watchdog test, Auto stays on here.
    EXPECT_TRUE(poller.DeviceTimers()[0].Auto);
    // 500 ms, then 10 s later: 2050's run still holds its line.
    if (poller.Timer(TNetPoller::PollTimer::NetAccess).isActive())
        poller.TimerNetAccessTimer();
    EXPECT_EQ(poller.NetAccess(), 0);
    poller.TimerWorkTaskTimer();
    EXPECT_EQ(events.count("start 3060"), 0) << "3060 waits for 2050's run";

    // Waits for 2050's run to free the line, the second "free".
    ASSERT_TRUE(WaitUntil([&] { return events.count("free") == 2; }, 60000)) << events.join(", ").toStdString();
    EXPECT_EQ(Rows("2050", "H.dbf"), 30);
    // 3060 shares COM1 with the silent 1049 but has address 9, so its run completes and archives
    // its 30 hourly rows.
    poller.TimerWorkTaskTimer();
    ASSERT_TRUE(WaitUntil([&] { return events.count("free") == 3; }, 60000)) << events.join(", ").toStdString();
    EXPECT_EQ(Rows("3060", "H.dbf"), 30);
    EXPECT_EQ(events, (QStringList{"start 1049", "free", "start 2050", "free", "start 3060", "free"}))
        << events.join(", ").toStdString();
    // Only 1049's given-up run raises a line fault, and the fault text begins with the string
    // shown.
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].startsWith("1049: опрос не закончился")) << faults[0].toStdString();
}

// The schedule without windows: PollerDaemon polling a due meter through the
// real plug-in against k57sim, a stop between exchanges that leaves sound
// tables and a reading the next start completes, and VgNet_K57 --daemon as a
// program stopped by SIGTERM.
#include "ArchiveFiles.h"
#include "Broker.h"
#include "DbfTable.h"
#include "HeadlessPoll.h"
#include "PollerDaemon.h"
#include "PollerHome.h"
#include "SimLine.h"
#include "StopSignals.h"
#include "WaitUntil.h"

#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

constexpr uint32_t kClock = 602535138u;  // 02.12.2010 18:52:18

// Standard error of this process goes to a file while this lives.
class StderrCapture {
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { Restore(); }
    QString Text()
    {
        Restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

class Daemon : public ::testing::Test {
protected:
    // One meter 1049 at address 7 on COM1 (behind a modem that answers
    // `modemNumber`, when one is given), polled daily at 03:00, its first
    // test already done.
    void Register(int hourlyRecords, int dailyRecords = 6, const QString& modemNumber = {})
    {
        k57sim::MeterConfig m;
        m.address = 7;
        m.serial = "1049";
        m.clock = kClock;
        m.hourly.count = hourlyRecords;
        m.daily.count = dailyRecords;
        m.events.push_back({2, kClock - 7200u, 1, 0, 0});
        k57sim::Scenario scenario;
        scenario.AddMeter(m);
        QStringList keys = {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=3", "HourLog=1"};
        if (!modemNumber.isEmpty()) {
            scenario.modem = k57sim::ModemConfig{{modemNumber}, 200, 4800};
            keys.prepend("TelephoneNumbe=" + modemNumber);
        }
        line = std::make_unique<k57sim::SimLine>(scenario);
        home.WriteSettings({"1049"}, {"[Ports]", "COM1=" + line->Start()});
        home.WriteRegister(MeterSection("1049", "COM1", 7, modemNumber.isEmpty() ? 1 : 2, keys));
        home.WriteDevice1({"[1049]", "DeviceSerial=1049", "Version=1.75", "Type=26", "DeviceType=1",
                           "Password=40617395"});
    }
    // A daemon whose schedule ticks fast at 03:00:10, when the meter is due.
    std::unique_ptr<PollerDaemon> StartDue()
    {
        auto daemon = std::make_unique<PollerDaemon>(home.Path());
        daemon->PollProgram = QStringLiteral(VG_BIN_DIR "/VgNet_K57");
        EXPECT_TRUE(daemon->Start());
        TNetPoller& poller = daemon->Poller();
        poller.Clock = [] { return Today(3, 0, 10); };
        // Starts are tried more often than the schedule ticks, as in the window.
        poller.SetInterval(TNetPoller::PollTimer::SetTask, 60);
        poller.SetInterval(TNetPoller::PollTimer::WorkTask, 20);
        return daemon;
    }
    // Due once, with a quick back-off: each poll start is listed and moves the
    // clock past the scheduled time, so every later start is a retry.
    std::unique_ptr<PollerDaemon> StartDueOnce(QStringList& polled)
    {
        auto daemon = StartDue();
        daemon->RetryBaseMs = 300;
        PollerDaemon* d = daemon.get();
        QObject::connect(d, &PollerDaemon::pollStarted, [&polled, d](const QString& serial) {
            polled << serial;
            d->Poller().Clock = [] { return Today(3, 1, 10); };
        });
        return daemon;
    }
    // 0 before the meter's first poll has made its tables.
    int Rows(const char* suffix) const
    {
        const QString path = ArchiveFiles::TablePath(home.Baza(), "1049", suffix);
        return QFileInfo::exists(path) ? int(DbfTable(path).RecordCount()) : 0;
    }
    // Every table and index as the table tool checks them.
    void ExpectConsistent() const
    {
        for (const char* suffix : {"C.dbf", "H.dbf", "D.dbf", "M.dbf"}) {
            QProcess check;
            check.start(QStringLiteral(VG_BIN_DIR "/vgdbf"),
                        {"check", ArchiveFiles::TablePath(home.Baza(), "1049", suffix)});
            ASSERT_TRUE(check.waitForFinished(30000));
            EXPECT_EQ(check.exitCode(), 0) << suffix << ": " << check.readAllStandardError().toStdString();
        }
    }

    // The meters as tested before: this process has widgets, and a meter test
    // would show its dialog.
    void WriteTested(std::initializer_list<const char*> serials)
    {
        QStringList known;
        for (const char* serial : serials)
            known << QStringLiteral("[%1]").arg(serial) << QStringLiteral("DeviceSerial=%1").arg(serial) << "Version=1.75"
                  << "Type=26" << "DeviceType=1" << "Password=40617395";
        home.WriteDevice1(known);
    }

    PollerHome home;
    std::unique_ptr<k57sim::SimLine> line;
};

}  // namespace

TEST_F(Daemon, PollsADueMeterAndLogsItsStartStatusAndResult)
{
    Register(30);
    StderrCapture err;
    auto daemon = StartDue();
    int starts = 0;
    QObject::connect(daemon.get(), &PollerDaemon::pollStarted, [&] {
        ++starts;
        daemon->Poller().Clock = [] { return Today(3, 1, 10); };  // due once
    });
    ASSERT_TRUE(WaitUntil([&] { return starts == 1 && daemon->LinesPolling() == 0; }, 60000));
    WaitUntil([] { return false; }, 400);  // the result line
    bool stopped = false;
    QObject::connect(daemon.get(), &PollerDaemon::stopped, [&] { stopped = true; });
    daemon->Stop();
    EXPECT_TRUE(stopped);
    const QString log = err.Text();

    EXPECT_EQ(starts, 1);
    EXPECT_EQ(Rows("H.dbf"), 30);
    EXPECT_EQ(Rows("D.dbf"), 6);
    for (const char* text : {"Опрос по расписанию начат: ", "Прибор 1049: опрос начат\n", "Состояние : Проверка прибора\n",
                             "Состояние : Обновление архивов.\n", "Прибор 1049: опрос окончен: Чтение завершено\n",
                             "Опрос по расписанию остановлен\n"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(text))) << text << "\n" << log.toStdString();
    // One line per event: the start of the poll comes before its result.
    EXPECT_LT(log.indexOf(QStringLiteral("опрос начат")), log.indexOf(QStringLiteral("опрос окончен")));
}

TEST_F(Daemon, SigtermBetweenExchangesLeavesWholeBatchesAndTheNextStartReadsOn)
{
    Register(400, 30);
    line->SetReplyDelay(20);  // a run long enough to be cut
    {
        auto daemon = StartDue();
        StopSignals stopSignals;
        bool stopped = false;
        QObject::connect(&stopSignals, &StopSignals::received, daemon.get(), &PollerDaemon::Stop);
        QObject::connect(daemon.get(), &PollerDaemon::stopped, [&] { stopped = true; });
        // The hourly batch is in; the daily area is being read.
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(ArchiveFiles::TablePath(home.Baza(), "1049", "H.dbf")) &&
                                           Rows("H.dbf") == 400; },
                              120000));
        ASSERT_EQ(daemon->LinesPolling(), 1) << "the run is still going";
        ::kill(::getpid(), SIGTERM);
        ASSERT_TRUE(WaitUntil([&] { return stopped; }, 10000));
        EXPECT_EQ(daemon->LinesPolling(), 0);
        EXPECT_FALSE(daemon->Poller().Timer(TNetPoller::PollTimer::WorkTask).isActive()) << "no poll starts after the stop";
        EXPECT_FALSE(daemon->Poller().Link().GetOpened());
    }
    const int daily = Rows("D.dbf");
    EXPECT_TRUE(daily == 0 || daily == 30) << daily << " daily rows: a batch is whole or absent";
    ExpectConsistent();

    line->SetReplyDelay(0);
    auto daemon = StartDue();
    QObject::connect(daemon.get(), &PollerDaemon::pollStarted,
                     [&] { daemon->Poller().Clock = [] { return Today(3, 1, 10); }; });
    ASSERT_TRUE(WaitUntil([&] { return Rows("M.dbf") > 0 && daemon->LinesPolling() == 0; }, 120000));
    EXPECT_EQ(Rows("H.dbf"), 400) << "nothing read twice";
    EXPECT_EQ(Rows("D.dbf"), 30) << "read on from where the stop left it";
    daemon->Stop();
    ExpectConsistent();
}

TEST_F(Daemon, AScheduledDialThatDoesNotConnectLeavesTheOtherMetersPolled)
{
    Register(30);
    // A meter behind a modem first in the register, due at the same time.
    home.WriteSettings({"2207", "1049"}, {"[Ports]", "COM1=" + line->SlavePath(), "COM2=/dev/null-modem"});
    home.WriteRegister(MeterSection("2207", "COM2", 3, 2,
                                    {"TelephoneNumbe=555-0142", "Auto=1", "StepHour=0", "StepDay=1", "DayHour=3"}) +
                       MeterSection("1049", "COM1", 7, 1,
                                    {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=3", "HourLog=1"}));
    auto daemon = StartDue();
    QStringList polled;
    QObject::connect(daemon.get(), &PollerDaemon::pollStarted, [&](const QString& serial) {
        polled << serial;
        daemon->Poller().Clock = [] { return Today(3, 1, 10); };
    });
    ASSERT_TRUE(WaitUntil([&] { return Rows("D.dbf") == 6 && daemon->LinesPolling() == 0; }, 60000));
    // The dial is a poll of its own line: it ends as a line fault, retried after its back-off.
    EXPECT_TRUE(polled.contains("1049")) << polled.join(' ').toStdString();
    EXPECT_TRUE(daemon->Poller().Timer(TNetPoller::PollTimer::WorkTask).isActive());
    EXPECT_FALSE(daemon->Poller().DeviceTimers()[0].Request) << "the failed dial waits for its next turn";
    daemon->Stop();
}

// A modem meter on the daemon's schedule: the modem's answers reach the
// daemon's dialer, which dials in the automatic form, and the meter behind the
// modem is read.
TEST_F(Daemon, DialsAModemMeterOnItsScheduleAndReadsIt)
{
    Register(30, 6, QStringLiteral("5550142"));
    StderrCapture err;
    auto daemon = StartDue();
    QObject::connect(daemon.get(), &PollerDaemon::pollStarted,
                     [&] { daemon->Poller().Clock = [] { return Today(3, 1, 10); }; });
    const bool read = WaitUntil([&] { return Rows("D.dbf") == 6 && daemon->LinesPolling() == 0; }, 60000);
    daemon->Stop();
    EXPECT_TRUE(read) << err.Text().toStdString();
}

// Line faults in the daemon: a converter that refuses the connection and a
// port that does not open. Neither
// holds the line nor switches "Auto" off: each is tried again after a logged
// back-off, and the meter on the good line is polled meanwhile.
TEST_F(Daemon, LineFaultsAreRetriedWithABackOffAndLeaveAutoOn)
{
    Register(30);
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const QStringList due = {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=3"};
    home.WriteSettings({"2207", "2208", "1049"},
                       {"[Ports]", "COM1=" + line->SlavePath(), "COM2=" + refused, "COM3=/dev/null-line"});
    home.WriteRegister(MeterSection("2207", "COM2", 3, 1, due) + MeterSection("2208", "COM3", 4, 1, due) +
                       MeterSection("1049", "COM1", 7, 1, due + QStringList{"HourLog=1"}));
    WriteTested({"2207", "2208", "1049"});
    StderrCapture err;
    QStringList polled;
    auto daemon = StartDueOnce(polled);
    // A third start: the second fault of each has ended and been logged.
    ASSERT_TRUE(WaitUntil([&] { return Rows("D.dbf") == 6 && polled.count("2207") >= 3 && polled.count("2208") >= 3; },
                          60000))
        << polled.join(' ').toStdString();
    daemon->Stop();
    const QString log = err.Text();
    for (const QString& serial : {QStringLiteral("2207"), QStringLiteral("2208")}) {
        const int index = daemon->Poller().IndexOfSerial(serial);
        ASSERT_GE(index, 0);
        EXPECT_TRUE(daemon->Poller().DeviceTimers()[size_t(index)].Auto) << serial.toStdString();
        EXPECT_EQ(TIniFile(home.File("VgDevices.ini")).ReadString(serial, "Auto", ""), "1") << serial.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Прибор %1: ошибка линии (").arg(serial))) << log.toStdString();
    }
    EXPECT_TRUE(log.contains(refused)) << log.toStdString();
    // Each refusal is told once: the plug-in's text and the poll's end do not repeat the reason.
    EXPECT_EQ(log.count(refused), log.count(QStringLiteral("Прибор 2207: ошибка линии ("))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Прибор 2207: опрос окончен ошибкой линии"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("повтор через 1 с, ошибок подряд: 1"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ошибок подряд: 2"))) << log.toStdString();
}

// A meter that stops answering behind a converter that stays connected holds
// its line only for "NoReplyLimit" repetitions: the daemon gives it up as a
// line fault (logged with the meter and the count), polls the meter on the
// other line meanwhile, and tries the silent one again after its back-off.
TEST_F(Daemon, ASilentMeterBehindAConnectedConverterIsGivenUpAndTheOtherLineIsPolled)
{
    Register(30);
    k57sim::MeterConfig silent;
    silent.address = 3;
    silent.serial = "2207";
    silent.clock = kClock;
    silent.silent = true;
    k57sim::Scenario converterLine;
    converterLine.AddMeter(silent);
    converterLine.tcp = k57sim::NetworkLine{};
    k57sim::SimLine converter(converterLine);
    const QString endpoint = converter.Start();
    const QStringList due = {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=3"};
    home.WriteSettings({"2207", "1049"}, {"NoReplyLimit=4", "[Ports]", "COM1=" + line->SlavePath(), "COM2=" + endpoint});
    home.WriteRegister(MeterSection("2207", "COM2", 3, 1, due) +
                       MeterSection("1049", "COM1", 7, 1, due + QStringList{"HourLog=1"}));
    WriteTested({"2207", "1049"});
    StderrCapture err;
    QStringList polled;
    auto daemon = StartDueOnce(polled);
    // The watchdog (an hour) is far off: only the limit can free the line.
    ASSERT_TRUE(WaitUntil([&] { return Rows("D.dbf") == 6 && polled.count("2207") >= 2; }, 60000))
        << polled.join(' ').toStdString();
    daemon->Stop();
    const QString log = err.Text();
    EXPECT_EQ(polled.mid(0, 3), (QStringList{"2207", "1049", "2207"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Прибор 2207: ошибка линии (прибор не отвечает: 4 повторов подряд без ответа); "
                                            "повтор через 1 с, ошибок подряд: 1")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Прибор 1049: опрос окончен: Чтение завершено"))) << log.toStdString();
    EXPECT_TRUE(daemon->Poller().DeviceTimers()[0].Auto);
}

// A window opened on the folder of a running daemon polls only by hand: its
// schedule raises nothing, and its status line says who polls the folder.
TEST_F(Daemon, BesideADaemonTheWindowsScheduleRaisesNoPolls)
{
    Register(30);
    auto daemon = StartDue();
    daemon->Poller().StopSchedule();
    TNetPoller& window = home.Start();
    EXPECT_FALSE(window.OwnSchedule());
    ASSERT_FALSE(home.frontEnd.statuses.empty());
    EXPECT_TRUE(home.frontEnd.statuses.back().contains(QString::number(QCoreApplication::applicationPid())))
        << home.frontEnd.statuses.back().toStdString();
    window.Clock = [] { return Today(3, 0, 10); };  // the meter is due
    window.TimerSetTaskTimer();
    EXPECT_FALSE(window.DeviceTimers()[0].Request);

    daemon.reset();  // the daemon ends: the window's next tick takes the schedule over
    window.TimerSetTaskTimer();
    EXPECT_TRUE(window.DeviceTimers()[0].Request);
}

namespace {

k57sim::MeterConfig LineMeter(const char* serial, int address, int hourly)
{
    k57sim::MeterConfig m;
    m.address = uint8_t(address);
    m.serial = serial;
    m.clock = kClock;
    m.hourly.count = hourly;
    m.daily.count = 6;
    m.events.push_back({2, kClock - 7200u, 1, 0, 0});
    return m;
}

const QStringList kDue = {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=3", "HourLog=1"};

// When each poll started and ended, in the order the daemon said so.
struct PollTimes {
    QStringList events;  // "+serial" at the start, "-serial" at the end
    void Attach(PollerDaemon& daemon)
    {
        QObject::connect(&daemon, &PollerDaemon::pollStarted, [this](const QString& s) { events << "+" + s; });
        QObject::connect(&daemon, &PollerDaemon::pollEnded, [this](const QString& s) { events << "-" + s; });
    }
    // Both polls were under way at one moment.
    bool Overlap(const QString& a, const QString& b) const
    {
        return events.indexOf("+" + a) < events.indexOf("-" + b) && events.indexOf("+" + b) < events.indexOf("-" + a);
    }
};

}  // namespace

// Two lines, meters 1049 and 3000 on one and 2207 on the other, all due at
// once: the lines are polled side by side (one after another with MaxLines=1),
// the meters of one line always one after another, every table read in full
// and every row published exactly once by the daemon, which owns the outbox.
TEST_F(Daemon, TwoLinesArePolledAtOnceTheMetersOfOneLineInTurnAndEveryRowPublishedOnce)
{
    for (const int maxLines : {0, 1}) {
        SCOPED_TRACE(maxLines);
        PollerHome cleared;  // the program folder emptied for this round
        Broker broker;
        broker.Start();
        Subscriber subscriber(broker, "vg/#");
        k57sim::Scenario first;
        first.AddMeter(LineMeter("1049", 7, 30));
        first.AddMeter(LineMeter("3000", 8, 20));
        first.replyDelayMs = 5;
        k57sim::Scenario second;
        second.AddMeter(LineMeter("2207", 7, 40));
        second.replyDelayMs = 5;
        k57sim::SimLine a(first), b(second);
        home.WriteSettings({"1049", "3000", "2207"},
                             QStringList{"MaxLines=" + QString::number(maxLines), "[Ports]", "COM1=" + a.Start(),
                                         "COM2=" + b.Start(), "[Publish]"} +
                                 broker.Settings("vg").split("\r\n", Qt::SkipEmptyParts));
        home.WriteRegister(MeterSection("1049", "COM1", 7, 1, kDue) + MeterSection("3000", "COM1", 8, 1, kDue) +
                             MeterSection("2207", "COM2", 7, 1, kDue));
        WriteTested({"1049", "3000", "2207"});
        PollTimes times;
        int ended = 0;
        {
            QStringList polled;
            auto daemon = StartDueOnce(polled);
            times.Attach(*daemon);
            QObject::connect(daemon.get(), &PollerDaemon::pollEnded, [&] { ++ended; });
            ASSERT_TRUE(WaitUntil([&] { return ended == 3; }, 120000)) << times.events.join(' ').toStdString();
            EXPECT_EQ(polled.size(), 3);
            const auto rows = [&](const char* serial, const char* suffix) {
                return int(DbfTable(ArchiveFiles::TablePath(home.Baza(), serial, suffix)).RecordCount());
            };
            EXPECT_EQ(rows("1049", "H.dbf"), 30);
            EXPECT_EQ(rows("3000", "H.dbf"), 20);
            EXPECT_EQ(rows("2207", "H.dbf"), 40);
            const int total = 3 * (1 + 6 + 1) + 30 + 20 + 40;
            ASSERT_TRUE(subscriber.WaitFor(size_t(total), 30000)) << subscriber.Messages().size();
            WaitUntil([] { return false; }, 2500);  // a second sending would come within the owner's round
            daemon->Stop();
        }
        QSet<QByteArray> distinct;
        for (const auto& [topic, payload] : subscriber.Messages())
            distinct.insert(topic + ' ' + payload);
        EXPECT_EQ(subscriber.Messages().size(), size_t(3 * (1 + 6 + 1) + 30 + 20 + 40)) << "each row once";
        EXPECT_EQ(distinct.size(), qsizetype(subscriber.Messages().size()));
        EXPECT_FALSE(times.Overlap("1049", "3000")) << times.events.join(' ').toStdString();
        EXPECT_EQ(times.Overlap("1049", "2207") || times.Overlap("3000", "2207"), maxLines == 0)
            << times.events.join(' ').toStdString();
    }
}

// A meter that never answers holds only its own line: the other line's meter
// is read meanwhile. SIGTERM then gives both lines' polls up between
// exchanges: stopped() comes once every line is free, the tables are sound
// and nothing is left running.
TEST_F(Daemon, ADeadLineHoldsOnlyItselfAndSigtermGivesUpEveryLine)
{
    k57sim::MeterConfig dead = LineMeter("2207", 7, 30);
    dead.silent = true;
    k57sim::Scenario deadLine;
    deadLine.AddMeter(dead);
    k57sim::SimLine silent(deadLine);
    k57sim::Scenario slowLine;
    slowLine.AddMeter(LineMeter("1049", 7, 400));
    slowLine.replyDelayMs = 20;
    line = std::make_unique<k57sim::SimLine>(slowLine);
    home.WriteSettings({"2207", "1049"}, {"NoReplyLimit=0", "[Ports]", "COM1=" + line->Start(), "COM2=" + silent.Start()});
    home.WriteRegister(MeterSection("2207", "COM2", 7, 1, kDue) + MeterSection("1049", "COM1", 7, 1, kDue));
    WriteTested({"2207", "1049"});
    StderrCapture err;
    QStringList polled;
    auto daemon = StartDueOnce(polled);
    std::map<QString, int> exits;
    QObject::connect(daemon.get(), &PollerDaemon::pollEnded, [&](const QString& s, int code) { exits[s] = code; });
    bool stopped = false;
    QObject::connect(daemon.get(), &PollerDaemon::stopped, [&] { stopped = true; });
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(ArchiveFiles::TablePath(home.Baza(), "1049", "H.dbf")) &&
                                       Rows("H.dbf") == 400; },
                          120000));
    EXPECT_EQ(daemon->LinesPolling(), 2) << "the dead line is still tried, the other read";
    daemon->Stop();
    ASSERT_TRUE(WaitUntil([&] { return stopped; }, 30000));
    EXPECT_EQ(daemon->LinesPolling(), 0);
    EXPECT_EQ(exits, (std::map<QString, int>{{"1049", kPollStopped}, {"2207", kPollStopped}}));
    const QString log = err.Text();
    EXPECT_LT(log.lastIndexOf(QStringLiteral("Прибор 2207: опрос окончен")), log.indexOf(QStringLiteral("Опрос по расписанию остановлен")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Прибор 1049: Состояние : Обновление архивов."))) << "each line names its meter";
    const int daily = Rows("D.dbf");
    EXPECT_TRUE(daily == 0 || daily == 6) << daily << " daily rows: a batch is whole or absent";
    ExpectConsistent();
}

// The daemon's watchdog over its polls: a poll that neither ends nor heeds its
// time-out or SIGTERM is killed, and one that dies is a fault of its line;
// either is retried after its back-off and the line is free again.
TEST_F(Daemon, AHungOrCrashedPollIsKilledAndItsLineRetried)
{
    struct Case {
        const char* name;
        const char* script;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"hung", "trap '' TERM; read forever", "опрос не закончился за 1 с и прерван"},
        {"crashed", "kill -SEGV $$", "процесс опроса завершился аварийно"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Register(30);
        QTemporaryDir folder;
        QFile program(folder.filePath("poll"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        StderrCapture err;
        QStringList polled;
        auto daemon = StartDueOnce(polled);
        daemon->PollProgram = program.fileName();
        daemon->HungAfterMs = 300;
        daemon->Poller().SetInterval(TNetPoller::PollTimer::Out, 1000);
        ASSERT_TRUE(WaitUntil([&] { return polled.size() >= 2; }, 30000)) << "retried after its back-off";
        bool stopped = false;
        QObject::connect(daemon.get(), &PollerDaemon::stopped, [&] { stopped = true; });
        daemon->Stop();
        ASSERT_TRUE(WaitUntil([&] { return stopped; }, 10000)) << "a poll that ignores SIGTERM is killed";
        const QString log = err.Text();
        EXPECT_TRUE(log.contains(QStringLiteral("Прибор 1049: ошибка линии (%1); повтор через 1 с, ошибок подряд: 1")
                                     .arg(QString::fromUtf8(c.says))))
            << log.toStdString();
    }
}

TEST(DaemonProgram, StopsOnSigtermWithTenMetersRegisteredAndRefusesBadCommandLines)
{
    PollerHome home;
    QStringList keys, reg;
    const QString dayHour = QString::number((QTime::currentTime().hour() + 12) % 24);  // nothing due
    for (int i = 0; i < 10; ++i) {
        const QString serial = QString::number(2000 + i);
        keys << serial;
        reg << MeterSection(serial, "COM1", 7 + i, 1, {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=" + dayHour});
    }
    home.WriteSettings(keys, {"[Ports]", "COM1=/dev/null-line"});
    home.WriteRegister(reg);

    QProcess daemon;
    daemon.start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), {"--home", home.Path(), "--daemon"});
    QByteArray log;
    ASSERT_TRUE(WaitUntil([&] { return (log += daemon.readAllStandardError()).contains("приборов 10"); }, 20000))
        << log.toStdString();
    daemon.terminate();  // SIGTERM
    ASSERT_TRUE(daemon.waitForFinished(10000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    log += daemon.readAllStandardError();
    EXPECT_TRUE(log.contains("Опрос по расписанию остановлен")) << log.toStdString();

    const auto exitOf = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), QStringList{"--home", home.Path()} + args);
        p.waitForFinished(20000);
        return p.exitCode();
    };
    EXPECT_EQ(exitOf({"--daemon", "--poll", "2000"}), 1);
    home.WriteSettings(keys, {"[Adjustments RemovedConnection]", "Delay=fast"});
    EXPECT_EQ(exitOf({"--daemon"}), 2);
}

// The daemon as a service manager and a terminal treat it: a table a killed
// writer left half-updated is repaired at its start; a second daemon on the
// folder refuses to start; SIGHUP rereads the register; SIGUSR1, SIGUSR2 and
// SIGPIPE leave it running; SIGQUIT stops it cleanly.
TEST(DaemonProgram, RepairsTablesAtStartRunsAloneReloadsOnSighupAndSurvivesStraySignals)
{
    PollerHome home;
    const QString dayHour = QString::number((QTime::currentTime().hour() + 12) % 24);  // nothing due
    const QStringList notDue = {"Auto=1", "StepHour=0", "StepDay=1", "DayHour=" + dayHour};
    home.WriteSettings({"2000"}, {"[Ports]", "COM1=/dev/null-line"});
    home.WriteRegister(MeterSection("2000", "COM1", 7, 1, notDue));
    // Meter 2000's daily table with a row, its index marked mid-update as a
    // writer killed inside its index update leaves it.
    QDir().mkpath(home.Baza());
    CreateArchiveFiles(home.Baza(), "2000");
    const QString daily = ArchiveFiles::TablePath(home.Baza(), "2000", "D.dbf");
    {
        DbfTable table(daily, DbfTable::Mode::Append);
        table.Append();
        table.SetInteger("TIME", 602500000);
        table.SetInteger("PFLASH", 100);
        table.Post();
        table.Close();
    }
    const auto indexMark = [&] {
        QFile index(DbfTable::IndexPath(daily));
        index.open(QIODevice::ReadWrite);
        index.seek(0x10);
        return index.read(4);
    };
    {
        QFile index(DbfTable::IndexPath(daily));
        ASSERT_TRUE(index.open(QIODevice::ReadWrite));
        index.seek(0x10);
        index.write(QByteArray(4, '\xFF'));
    }

    const auto start = [&](QProcess& p) {
        p.start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), {"--home", home.Path(), "--daemon"});
    };
    QProcess daemon;
    start(daemon);
    QByteArray log;
    const auto logSays = [&](const char* text) {
        return WaitUntil([&] { return (log += daemon.readAllStandardError()).contains(text); }, 20000);
    };
    ASSERT_TRUE(logSays("приборов 1")) << log.toStdString();
    EXPECT_TRUE(log.contains("восстановлена")) << log.toStdString();
    EXPECT_EQ(indexMark(), QByteArray("\x01\x00\x00\x00", 4)) << "the index covers its one row again";

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), int(kDaemonAlreadyRunning));
    EXPECT_TRUE(second.readAllStandardError().contains(QString::number(daemon.processId()).toUtf8()));

    home.WriteSettings({"2000", "2001"}, {"[Ports]", "COM1=/dev/null-line"});
    home.WriteRegister(MeterSection("2000", "COM1", 7, 1, notDue) + MeterSection("2001", "COM1", 8, 1, notDue));
    ::kill(pid_t(daemon.processId()), SIGHUP);
    ASSERT_TRUE(logSays("перечитаны: приборов 2")) << log.toStdString();
    for (int signal : {SIGUSR1, SIGUSR2, SIGPIPE})
        ::kill(pid_t(daemon.processId()), signal);
    ASSERT_TRUE(logSays(QStringLiteral("Сигнал %1 не используется").arg(SIGUSR2).toUtf8().constData()))
        << log.toStdString();
    EXPECT_EQ(daemon.state(), QProcess::Running);

    ::kill(pid_t(daemon.processId()), SIGQUIT);
    ASSERT_TRUE(daemon.waitForFinished(10000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), int(kDaemonStopped));
    log += daemon.readAllStandardError();
    EXPECT_TRUE(log.contains("Опрос по расписанию остановлен")) << log.toStdString();
}

// The headless poll end to end: VgNet_K57 --poll against the k57sim program,
// and each of its failure exits.
#include "ArchiveFiles.h"
#include "Broker.h"
#include "DbfTable.h"
#include "HeadlessPoll.h"
#include "PollerHome.h"
#include "SimProgram.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <sys/file.h>

namespace {

const QString kLine = R"({"meters": [{"address": 7, "serial": "1049", "version": "1.75", "type": 26,
    "clock": 602535138, "password": %1, "faults": {"silent": %2}, "hourly": {"count": 48}, "daily": {"count": 9},
    "events": [{"code": 2, "time": 602500000}]}]})";

struct Result {
    int exitCode = -1;
    QString errors;
};

Result Poll(const PollerHome& home, const QStringList& extra)
{
    QProcess poller;
    poller.start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), QStringList{"--home", home.Path()} + extra);
    poller.waitForFinished(120000);
    Result r;
    if (poller.exitStatus() == QProcess::NormalExit)
        r.exitCode = poller.exitCode();
    r.errors = QString::fromLocal8Bit(poller.readAllStandardError());
    return r;
}

void Register(PollerHome& home, const QString& pty, const QString& pathLib = kPluginFolder,
              const QStringList& settings = {})
{
    home.WriteSettings({"1049"}, QStringList{"[Ports]", "COM1=" + pty} + settings, pathLib);
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=1", "HourLog=1"}));
}

int Rows(const PollerHome& home, const char* suffix)
{
    return int(DbfTable(ArchiveFiles::TablePath(home.Baza(), "1049", suffix)).RecordCount());
}

// The "kind" of each published line, in order.
QStringList PublishedKinds(const QString& jsonLines)
{
    QFile f(jsonLines);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList kinds;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            kinds << QJsonDocument::fromJson(line).object().value("kind").toString();
    return kinds;
}

}  // namespace

TEST(HeadlessPoll, ReadsAMeterOnItsFirstUseAndAgain)
{
    SimProgram sim(kLine.arg(40617395).arg("false"));
    ASSERT_FALSE(sim.Path().isEmpty());
    PollerHome home;
    Register(home, sim.Path(), kPluginFolder, {"[Publish]", "JsonLinesFolder=" + home.File("readings")});
    const QString published = home.File("readings/1049.jsonl");
    // First use: the plug-in tests the meter without dialogs and records its settings.
    const Result first = Poll(home, {"--poll", "1049"});
    EXPECT_EQ(first.exitCode, kPollCompleted) << first.errors.toStdString();
    EXPECT_TRUE(first.errors.contains("Состояние : Обновление архивов.")) << first.errors.toStdString();
    EXPECT_TRUE(first.errors.contains("Чтение завершено"));
    EXPECT_EQ(TIniFile(home.File("Device_1.ini")).ReadString("1049", "Version", ""), "1.75");
    EXPECT_EQ(Rows(home, "C.dbf"), 1);
    EXPECT_EQ(Rows(home, "H.dbf"), 48);
    EXPECT_EQ(Rows(home, "D.dbf"), 9);
    EXPECT_EQ(Rows(home, "M.dbf"), 1);
    // Exactly the appended rows went out, table by table.
    const QStringList firstKinds = PublishedKinds(published);
    EXPECT_EQ(firstKinds.count("current"), 1);
    EXPECT_EQ(firstKinds.count("hourly"), 48);
    EXPECT_EQ(firstKinds.count("daily"), 9);
    EXPECT_EQ(firstKinds.count("events"), 1);
    EXPECT_EQ(firstKinds.size(), 59);
    // The register is not touched by a headless poll of a meter polled automatically.
    EXPECT_EQ(TIniFile(home.File("VgDevices.ini")).ReadString("1049", "Auto", ""), "1");

    const Result again = Poll(home, {"--poll", "1049"});
    EXPECT_EQ(again.exitCode, kPollCompleted) << again.errors.toStdString();
    EXPECT_EQ(Rows(home, "C.dbf"), 2);
    EXPECT_EQ(Rows(home, "H.dbf"), 48);
    EXPECT_EQ(PublishedKinds(published), firstKinds + QStringList{"current"});
}

// Tables damaged between two polls (an index deleted, garbled or cut, the
// last record cut short) are repaired at the start, said in the log, and the
// meter is polled as before.
TEST(HeadlessPoll, DamagedTablesAreRepairedAtTheStartAndThePollGoesOn)
{
    SimProgram sim(kLine.arg(40617395).arg("false"));
    ASSERT_FALSE(sim.Path().isEmpty());
    PollerHome home;
    Register(home, sim.Path());
    ASSERT_EQ(Poll(home, {"--poll", "1049"}).exitCode, kPollCompleted);
    const auto file = [&](const char* name) { return ArchiveFiles::TablePath(home.Baza(), "1049", name); };
    QFile::remove(file("H.cdx"));
    {
        QFile daily(file("D.cdx"));  // its one tree page, the last of the file
        ASSERT_TRUE(daily.open(QIODevice::ReadWrite));
        daily.seek(daily.size() - 512);
        daily.write(QByteArray(512, '\x5A'));
    }
    QFile(file("M.cdx")).resize(QFile(file("M.cdx")).size() - 512);
    QFile(file("C.dbf")).resize(QFile(file("C.dbf")).size() - 10);

    const Result r = Poll(home, {"--poll", "1049"});
    EXPECT_EQ(r.exitCode, kPollCompleted) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("1049H.dbf: индекс отсутствовал, построен заново по записям")) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("1049D.dbf: индекс повреждён")) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("1049M.dbf: индекс повреждён")) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("1049C.dbf: последняя запись обрезана")) << r.errors.toStdString();
    EXPECT_EQ(QDir(home.Baza()).entryList({"*.damaged-*"}).size(), 2);
    EXPECT_EQ(Rows(home, "C.dbf"), 1);  // the cut row was never whole; the new poll's row
    EXPECT_EQ(Rows(home, "H.dbf"), 48);
    EXPECT_EQ(Rows(home, "D.dbf"), 9);
    EXPECT_EQ(Rows(home, "M.dbf"), 1);
    for (const char* table : {"C.dbf", "H.dbf", "D.dbf", "M.dbf"}) {
        QProcess check;
        check.start(QStringLiteral(VG_BIN_DIR "/vgdbf"), {"check", file(table)});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << table << check.readAllStandardError().toStdString();
    }
}

TEST(HeadlessPoll, FailuresExitWithTheirCodeAndSayWhy)
{
    SimProgram sim(kLine.arg(40617395).arg("false"));
    SimProgram refusing(kLine.arg(11111111).arg("false"));
    SimProgram silent(kLine.arg(40617395).arg("true"));
    ASSERT_FALSE(sim.Path().isEmpty());
    struct Case {
        const char* name;
        QString port;
        QString pathLib;
        QStringList arguments;
        int exitCode;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"unknown serial", sim.Path(), kPluginFolder, {"--poll", "9999"}, kPollConfiguration, "9999"},
        {"plug-in missing", sim.Path(), "/nonexistent/Lib", {"--poll", "1049"}, kPollNoPlugin, "/nonexistent/Lib"},
        {"port", "/dev/null/tty", kPluginFolder, {"--poll", "1049"}, kPollPort, "/dev/null/tty"},
        {"password refused", refusing.Path(), kPluginFolder, {"--poll", "1049"}, kPollNotCompleted, "Пароль не принят"},
        {"time-out", silent.Path(), kPluginFolder, {"--poll", "1049", "--timeout", "3"}, kPollTimeOut, "3 с"},
        {"bad time-out", sim.Path(), kPluginFolder, {"--poll", "1049", "--timeout", "soon"}, kPollUsage, "--timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollerHome home;
        // The meter's settings known, with the password the meter does not take for "password refused".
        home.WriteDevice1({"[1049]", "DeviceSerial=1049", "Version=1.75", "Type=26", "DeviceType=1",
                           "Password=40617395"});
        Register(home, c.port, c.pathLib);
        const Result r = Poll(home, c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(c.says))) << r.errors.toStdString();
    }
}

// Every start of the poller checks its files for passwords that others can read.
TEST(HeadlessPoll, ASettingsFileWithAPasswordOthersCanReadIsWarnedAbout)
{
    PollerHome home;
    home.WriteSettings({"1049"}, {"DefaultPassword=40617395"});
    const QString settings = home.File("VgNetk57.ini");
    for (const auto& [mode, warned] : {std::pair{QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther, true},
                                       std::pair{QFile::ReadOwner | QFile::WriteOwner, false}}) {
        ASSERT_TRUE(QFile::setPermissions(settings, mode));
        const Result r = Poll(home, {"--poll", "9999"});
        EXPECT_EQ(r.exitCode, kPollConfiguration) << r.errors.toStdString();
        EXPECT_EQ(r.errors.contains(settings + " хранит пароль, а прочитать его могут и другие пользователи"), warned)
            << r.errors.toStdString();
    }
}

TEST(HeadlessPoll, AMeterBehindAModemIsDialledWithoutWindows)
{
    QString json = kLine.arg(40617395).arg("false");
    json.replace(R"({"meters")", R"({"modem": {"numbers": ["5551234"], "connectDelayMs": 200}, "meters")");
    for (const auto& [number, exitCode] : {std::pair{"5551234", int(kPollCompleted)}, std::pair{"5550000", int(kPollPort)},
                                           std::pair{"5551234;H", int(kPollPort)}}) {
        SCOPED_TRACE(number);
        SimProgram sim(json);  // a modem of its own: a pty has no DTR to hang it up
        ASSERT_FALSE(sim.Path().isEmpty());
        PollerHome home;
        home.WriteSettings({"1049"}, {"[Ports]", "COM1=" + sim.Path()});
        home.WriteRegister(MeterSection("1049", "COM1", 7, 2,
                                        {"Auto=1", "TelephoneNumbe=" + QString::fromUtf8(number)}));
        const Result r = Poll(home, {"--poll", "1049"});
        EXPECT_EQ(r.exitCode, exitCode) << r.errors.toStdString();
        if (exitCode == kPollCompleted) {
            EXPECT_TRUE(r.errors.contains("CONNECT")) << r.errors.toStdString();
            EXPECT_EQ(Rows(home, "D.dbf"), 9);
        }
    }
}

TEST(HeadlessPoll, HelpListsTheOptionsAndExitCodes)
{
    QProcess poller;
    poller.start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), {"--help"});
    ASSERT_TRUE(poller.waitForFinished(10000));
    EXPECT_EQ(poller.exitCode(), 0);
    const QString help = QString::fromUtf8(poller.readAllStandardOutput());
    for (const char* text : {"--poll", "--home", "--timeout", "Коды завершения", "  6  "})
        EXPECT_TRUE(help.contains(QString::fromUtf8(text))) << text;
}

// A meter behind a serial-to-Ethernet converter: the k57sim program's network
// end, once mapped in section Ports without the echo and once as a plain
// tcp:// "PC Port" with it. The tables come out as from the pty line.
TEST(HeadlessPoll, NetworkLineFillsTheTablesAsAPtyLineDoes)
{
    const QString line = kLine.arg(40617395).arg("false");
    auto onNetwork = [&](const char* echo) {
        return QString(line).replace(R"({"meters")", QStringLiteral(R"({"tcp": {"port": 0, "echo": %1}, "meters")").arg(echo));
    };
    SimProgram pty(line);
    SimProgram withoutEcho(onNetwork("false"));
    SimProgram withEcho(onNetwork("true"));
    ASSERT_TRUE(withoutEcho.Path().endsWith("?echo=0")) << withoutEcho.Path().toStdString();
    ASSERT_TRUE(withEcho.Path().startsWith("tcp://127.0.0.1:")) << withEcho.Path().toStdString();

    auto tables = [](const PollerHome& home) {
        QStringList rows;
        for (const char* suffix : {"H.dbf", "D.dbf", "M.dbf"}) {
            DbfTable table(ArchiveFiles::TablePath(home.Baza(), "1049", suffix));
            for (table.First(); !table.Eof(); table.Next()) {
                QStringList fields{suffix};
                for (int i = 0; i < int(table.Fields().size()); ++i)
                    fields << table.AsString(i);
                rows << fields.join(',');
            }
        }
        return rows;
    };
    QStringList fromPty;
    {
        PollerHome home;
        Register(home, pty.Path());
        const Result r = Poll(home, {"--poll", "1049"});
        ASSERT_EQ(r.exitCode, kPollCompleted) << r.errors.toStdString();
        fromPty = tables(home);
        ASSERT_EQ(fromPty.size(), 48 + 9 + 1);
    }
    {
        PollerHome home;
        Register(home, withoutEcho.Path());  // COM1=tcp://127.0.0.1:PORT?echo=0
        const Result r = Poll(home, {"--poll", "1049"});
        EXPECT_EQ(r.exitCode, kPollCompleted) << r.errors.toStdString();
        EXPECT_EQ(tables(home), fromPty);
    }
    {
        PollerHome home;
        home.WriteSettings({"1049"});
        home.WriteRegister(MeterSection("1049", withEcho.Path(), 7, 1, {"Auto=1", "HourLog=1"}));
        const Result r = Poll(home, {"--poll", "1049"});
        EXPECT_EQ(r.exitCode, kPollCompleted) << r.errors.toStdString();
        EXPECT_EQ(tables(home), fromPty);
    }
}

// A dead line ends the poll at once with exit 4 and the endpoint in the text
// (once: the final line does not repeat the plug-in's), on a meter's first
// poll (the meter test) as on a known meter's; the time-out is far off, so
// only the line's error can have ended it.
TEST(HeadlessPoll, DeadLinesEndThePollWithThePortExit)
{
    const QStringList endpoints = {"tcp://127.0.0.1:9", "tcp://[::1]:1", "tcp://no-such-converter.invalid:4001"};
    for (const QString& endpoint : endpoints) {
        for (const bool known : {false, true}) {
            SCOPED_TRACE((endpoint + (known ? " known meter" : " first poll")).toStdString());
            PollerHome home;
            if (known)
                home.WriteDevice1({"[1049]", "DeviceSerial=1049", "Version=1.75", "Type=26", "DeviceType=1",
                                   "Password=40617395"});
            Register(home, endpoint);
            const Result r = Poll(home, {"--poll", "1049", "--timeout", "40"});
            EXPECT_EQ(r.exitCode, kPollPort) << r.errors.toStdString();
            EXPECT_EQ(r.errors.count(endpoint), 1) << "the fault told once: " << r.errors.toStdString();
            EXPECT_EQ(Rows(home, "C.dbf"), 0);
        }
    }
}

// --timeout bounds the meter test of a first poll too.
TEST(HeadlessPoll, TimeOutBoundsTheMeterTestOfAFirstPoll)
{
    SimProgram silent(kLine.arg(40617395).arg("true"));
    ASSERT_FALSE(silent.Path().isEmpty());
    PollerHome home;
    Register(home, silent.Path());
    const Result r = Poll(home, {"--poll", "1049", "--timeout", "3"});
    EXPECT_EQ(r.exitCode, kPollTimeOut) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("3 с")) << r.errors.toStdString();
    EXPECT_EQ(TIniFile(home.File("Device_1.ini")).ReadString("1049", "Version", "0"), "0") << "nothing recorded";
}

TEST(HeadlessPoll, APollBesideTheDaemonHandsItsRowsToTheDaemonToPublish)
{
    Broker broker;
    broker.Start();
    Subscriber subscriber(broker, "vg/#");
    SimProgram sim(kLine.arg(40617395).arg("false"));
    ASSERT_FALSE(sim.Path().isEmpty());
    PollerHome home;
    home.WriteSettings({"1049"}, QStringList{"[Ports]", "COM1=" + sim.Path(), "[Publish]"} +
                                     broker.Settings("vg").split("\r\n", Qt::SkipEmptyParts));
    // Not polled by the daemon: the line is the manual poll's.
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=0", "HourLog=1"}));
    QProcess daemon;
    daemon.start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), {"--home", home.Path(), "--daemon"});
    // Started once it owns the publish queue.
    ASSERT_TRUE(WaitUntil([&] {
        QFile lock(home.File("PublishQueue.lock"));
        return lock.exists() && lock.open(QIODevice::ReadOnly) && ::flock(lock.handle(), LOCK_EX | LOCK_NB) != 0;
    }, 20000));

    const Result manual = Poll(home, {"--poll", "1049"});
    EXPECT_EQ(manual.exitCode, kPollCompleted) << manual.errors.toStdString();
    ASSERT_TRUE(subscriber.WaitFor(59)) << subscriber.Messages().size();
    std::map<QString, int> kinds;
    for (const auto& [topic, payload] : subscriber.Messages())
        ++kinds[QJsonDocument::fromJson(payload).object().value("kind").toString()];
    EXPECT_EQ(kinds, (std::map<QString, int>{{"current", 1}, {"daily", 9}, {"events", 1}, {"hourly", 48}}));
    daemon.terminate();
    EXPECT_TRUE(daemon.waitForFinished(20000));
}

// A meter that stops answering behind a converter that stays connected: the
// poll gives it up after "NoReplyLimit" repetitions in a row without any
// reply (10 unless set), long before its --timeout, as a line fault; on a
// meter's first poll its test is given up the same way.
TEST(HeadlessPoll, ASilentMeterBehindAConnectedConverterIsGivenUpAfterTheRepetitionLimit)
{
    struct Case {
        const char* name;
        const char* echo;
        bool known;
        QStringList settings;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"known meter, echo, limit 3", "true", true, {"NoReplyLimit=3"}, "прибор не отвечает: 3 повторов подряд"},
        {"first poll, no echo, default limit", "false", false, {}, "прибор не отвечает: 10 повторов подряд"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProgram silent(kLine.arg(40617395).arg("true").replace(
            R"({"meters")", QStringLiteral(R"({"tcp": {"port": 0, "echo": %1}, "meters")").arg(c.echo)));
        ASSERT_TRUE(silent.Path().startsWith("tcp://")) << silent.Path().toStdString();
        PollerHome home;
        if (c.known)
            home.WriteDevice1({"[1049]", "DeviceSerial=1049", "Version=1.75", "Type=26", "DeviceType=1",
                               "Password=40617395"});
        home.WriteSettings({"1049"}, c.settings);
        home.WriteRegister(MeterSection("1049", silent.Path(), 7, 1, {"Auto=1"}));
        const Result r = Poll(home, {"--poll", "1049", "--timeout", "90"});
        EXPECT_EQ(r.exitCode, kPollPort) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(QStringLiteral("Прибор 1049: ") + QString::fromUtf8(c.says))) << r.errors.toStdString();
    }
}

// One register entry the poller refuses (a serial with a pattern character)
// keeps only itself from being polled.
TEST(HeadlessPoll, ARefusedEntryIsRefusedAloneAndExitsWithTheConfigurationCode)
{
    SimProgram sim(kLine.arg(40617395).arg("false"));
    ASSERT_FALSE(sim.Path().isEmpty());
    PollerHome home;
    home.WriteSettings({"1099", "1049"}, {"[Ports]", "COM1=" + sim.Path()});
    home.WriteRegister(QStringList{"[1099]", "DeviseTipe=1", "Serial=10?9", "PC Port=COM1", "Auto=1"} +
                       MeterSection("1049", "COM1", 7, 1, {"Auto=1", "HourLog=1"}));
    const QString said = QStringLiteral("Ошибка конфигурации прибора 1099: недопустимый серийный номер \"10?9\"");
    const Result good = Poll(home, {"--poll", "1049"});
    EXPECT_EQ(good.exitCode, kPollCompleted) << good.errors.toStdString();
    EXPECT_EQ(good.errors.count(said), 1) << good.errors.toStdString();
    EXPECT_EQ(Rows(home, "D.dbf"), 9);
    const Result refused = Poll(home, {"--poll", "1099"});
    EXPECT_EQ(refused.exitCode, kPollConfiguration) << refused.errors.toStdString();
    EXPECT_EQ(refused.errors.count(said), 1) << refused.errors.toStdString();
}

// Settings or register files of binary data: the configuration exit, naming
// the damaged file, not a missing plug-in or an unregistered meter.
TEST(HeadlessPoll, ADamagedSettingsFileOrRegisterIsNamed)
{
    QByteArray garbage(2048, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131 + 7) % 256);
    for (const char* file : {"VgDevices.ini", "VgNetk57.ini"}) {
        SCOPED_TRACE(file);
        PollerHome home;
        Register(home, "/dev/null/tty");
        QFile f(home.File(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(garbage);
        f.close();
        const Result r = Poll(home, {"--poll", "1049"});
        EXPECT_EQ(r.exitCode, kPollConfiguration) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(QStringLiteral("Файл %1 повреждён").arg(home.File(file)))) << r.errors.toStdString();
    }
}

namespace {

// A meter of its own serial on a line of its own, with `hourly` records and a
// reply delay that makes the run last.
QString MeterLine(const QString& serial, int hourly, int replyDelayMs = 0)
{
    return QStringLiteral(R"({"timing": {"replyDelayMs": %3}, "meters": [{"address": 7, "serial": "%1",
        "version": "1.75", "type": 26, "clock": 602535138, "password": 40617395, "hourly": {"count": %2},
        "daily": {"count": 9}, "events": [{"code": 2, "time": 602500000}]}]})")
        .arg(serial, QString::number(hourly), QString::number(replyDelayMs));
}

QStringList Known(const QStringList& serials)
{
    QStringList lines;
    for (const QString& s : serials)
        lines << "[" + s + "]" << "DeviceSerial=" + s << "Version=1.75" << "Type=26" << "DeviceType=1"
              << "Password=40617395";
    return lines;
}

}  // namespace

// Two polls of two meters on two lines starting at once on a fresh folder
// (three times over): each makes only its own meter's archive files, so
// neither replaces a file the other is making, and neither touches the memory
// image of a meter it does not poll.
TEST(HeadlessPoll, TwoPollsStartingAtOnceOnAFreshFolderEachMakeOnlyTheirOwnMetersFiles)
{
    SimProgram first(MeterLine("1049", 48));
    SimProgram second(MeterLine("2207", 48));
    ASSERT_FALSE(first.Path().isEmpty());
    ASSERT_FALSE(second.Path().isEmpty());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        PollerHome home;
        home.WriteSettings({"1049", "2207", "3000"},
                           {"[Ports]", "COM1=" + first.Path(), "COM2=" + second.Path(), "COM3=/dev/null-line"});
        home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"HourLog=1"}) +
                           MeterSection("2207", "COM2", 7, 1, {"HourLog=1"}) + MeterSection("3000", "COM3", 7, 1));
        home.WriteDevice1(Known({"1049", "2207", "3000"}));
        QDir().mkpath(home.Baza());
        // The image of a meter polled elsewhere, mid-run.
        const QByteArray image(ArchiveFiles::kImageSize, '\x5A');
        QFile other(ArchiveFiles::ImagePath(home.Baza(), "3000"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(image);
        other.close();

        std::map<QString, std::unique_ptr<QProcess>> polls;
        for (const QString serial : {"1049", "2207"}) {
            polls[serial] = std::make_unique<QProcess>();
            polls[serial]->start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), {"--home", home.Path(), "--poll", serial});
        }
        for (auto& [serial, poll] : polls) {
            ASSERT_TRUE(poll->waitForFinished(120000));
            EXPECT_EQ(poll->exitCode(), kPollCompleted) << serial.toStdString() << ": " << poll->readAllStandardError().toStdString();
            EXPECT_EQ(DbfTable(ArchiveFiles::TablePath(home.Baza(), serial, "H.dbf")).RecordCount(), 48u);
        }
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), image) << "another meter's image is never touched";
        EXPECT_FALSE(QFileInfo::exists(ArchiveFiles::TablePath(home.Baza(), "3000", "C.dbf")));
        EXPECT_TRUE(QDir(home.Baza()).entryList({"*.new"}).isEmpty());
    }
}

// SIGTERM to a poll in its run gives it up between two exchanges as the
// daemon does: exit 7, the batches it appended whole and published, and the
// next poll reads on from there.
TEST(HeadlessPoll, SigtermGivesThePollUpBetweenExchangesAndTheNextPollReadsOn)
{
    SimProgram sim(MeterLine("1049", 400, 15));
    ASSERT_FALSE(sim.Path().isEmpty());
    PollerHome home;
    Register(home, sim.Path(), kPluginFolder, {"[Publish]", "JsonLinesFolder=" + home.File("readings")});
    home.WriteDevice1(Known({"1049"}));
    QProcess poll;
    poll.start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), {"--home", home.Path(), "--poll", "1049"});
    QByteArray errors;
    // The current readings are in; the hourly area is being read.
    ASSERT_TRUE(WaitUntil([&] { return (errors += poll.readAllStandardError()).contains("Обновление архивов"); }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(ArchiveFiles::TablePath(home.Baza(), "1049", "C.dbf")) &&
                                       Rows(home, "C.dbf") == 1; }, 60000));
    poll.terminate();
    ASSERT_TRUE(poll.waitForFinished(20000));
    errors += poll.readAllStandardError();
    EXPECT_EQ(poll.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(poll.exitCode(), kPollStopped) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Сигнал 15")) << errors.toStdString();
    const int hourly = Rows(home, "H.dbf");
    EXPECT_LT(hourly, 400) << "given up, not read to the end";
    EXPECT_EQ(PublishedKinds(home.File("readings/1049.jsonl")).size(), 1 + hourly) << "what was appended went out";

    const Result again = Poll(home, {"--poll", "1049"});
    EXPECT_EQ(again.exitCode, kPollCompleted) << again.errors.toStdString();
    EXPECT_EQ(Rows(home, "H.dbf"), 400) << "read on, nothing twice";
    EXPECT_EQ(Rows(home, "D.dbf"), 9);
}

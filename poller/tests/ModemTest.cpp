// The modem side against k57sim's Hayes modem: the remote-network scan (dial,
// scan after CONNECT, NO CARRIER holding it), polls of a modem meter through
// the modem connection dialog (scheduled and kept up, manual, cancelled), and
// numbers that are not dial text.
#include "ArchiveFiles.h"
#include "AutoModemConnection.h"
#include "DbfTable.h"
#include "MeterDiscovery.h"
#include "ModemDialer.h"
#include "PollerHome.h"
#include "RemoteScan.h"
#include "SimLine.h"
#include "TFRemovedConnection.h"
#include "WaitUntil.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr uint32_t kClock = 602535138u;

k57sim::MeterConfig Meter(int address, const char* serial)
{
    k57sim::MeterConfig m;
    m.address = address;
    m.serial = serial;
    m.clock = kClock;
    m.hourly.count = 30;
    m.daily.count = 6;
    return m;
}

class ModemLine : public ::testing::Test {
protected:
    // A remote line behind k57sim's modem on COM1, answering "5551234".
    void StartLine(const std::vector<k57sim::MeterConfig>& meters, const QStringList& devises = {},
                   const QStringList& registerLines = {}, const QStringList& device1 = {})
    {
        k57sim::Scenario scenario;
        for (const auto& m : meters)
            scenario.AddMeter(m);
        scenario.modem = k57sim::ModemConfig{{"5551234"}, 200, 4800};
        line = std::make_unique<k57sim::SimLine>(scenario);
        const QString pty = line->Start();
        home.WriteSettings(devises, {"[Ports]", "COM1=" + pty});
        TIniFile(home.File("VgNetk57.ini")).WriteString("Adjustments Main", "NetMasterAddress", "200");
        home.WriteRegister(registerLines);
        home.WriteDevice1(device1);
        home.Start();
    }
    ~ModemLine() override
    {
        dialog.reset();
        if (home.poller) {
            home.poller->Link().Close();
            WaitUntil([] { return false; }, 20);
        }
    }
    // The poller dials through the real modem connection dialog.
    TFRemovedConnection& Dialog()
    {
        dialog = std::make_unique<TFRemovedConnection>(home.poller->Link(), home.settings->Settings());
        dialog->Dialer.AttachEvents();
        home.poller->SetModem(*dialog);
        QObject::connect(&dialog->Dialer, &ModemDialer::ModemText, [this](const QString& t) {
            if (t == "Попытка соединения.")
                ++dials;
        });
        return *dialog;
    }
    QString Reg(const QString& section, const char* key) const
    {
        return home.settings->Register().ReadString(section, QString::fromUtf8(key), QStringLiteral("-"));
    }

    PollerHome home;
    std::unique_ptr<k57sim::SimLine> line;
    std::unique_ptr<TFRemovedConnection> dialog;
    int dials = 0;
};

}  // namespace

TEST_F(ModemLine, ARemoteScanDialsScansAfterConnectAndRegistersTheMetersBehindTheModem)
{
    k57sim::MeterConfig silent = Meter(4, "4004");
    silent.silent = true;
    StartLine({Meter(3, "4001"), silent, Meter(5, "4005")});
    TNetPoller& poller = *home.poller;
    ModemDialer dialer(poller.Link(), home.settings->Settings());
    dialer.AttachEvents();
    RemoteScan scan(poller, dialer);
    MeterDiscovery discovery(poller, home.frontEnd);
    discovery.Attach(&scan);
    QStringList statuses;
    QObject::connect(&scan, &RemoteScan::StatusChanged, [&](const QString& t) { statuses << t; });
    scan.FormActivate();

    ASSERT_TRUE(scan.Start("COM1", "5551234", true, 3, 4));
    EXPECT_EQ(home.settings->Settings().ReadString("Telephone numbers", "5551234", ""), "COM1");
    ASSERT_TRUE(WaitUntil([&] { return !scan.Scanning(); }, 20000)) << statuses.join(" | ").toStdString();
    EXPECT_TRUE(statuses.contains("CONNECT 4800")) << "the modem's lines show in the status";
    EXPECT_EQ(statuses.back(), "Сканирование завершено.");
    EXPECT_EQ(home.settings->Devises(), QStringList{"4001"});
    EXPECT_EQ(Reg("4001", "NetAddress"), "3");
    EXPECT_EQ(Reg("4001", "PC Port"), "COM1");
    EXPECT_EQ(Reg("4001", "ConnectType"), "2");
    EXPECT_EQ(Reg("4001", "TelephoneNumbe"), "5551234");
    // The state requests went out from the configured master address.
    for (const auto& e : line->Log()) {
        if (e.direction == k57sim::Exchange::FromComputer && e.bytes.size() > 3 && uint8_t(e.bytes[3]) == 0x01) {
            EXPECT_EQ(uint8_t(e.bytes[1]), 200);
        }
    }

    // NO CARRIER while the silent address is asked: the scan holds; a new CONNECT goes on from the next address.
    statuses.clear();
    scan.Cancel();
    line->DropCarrier();  // a pty has no DTR: the hang-up is the simulator's
    WaitUntil([] { return false; }, 300);
    ASSERT_TRUE(scan.Start("COM1", "5551234", false, 4, 5));
    ASSERT_TRUE(WaitUntil([&] { return statuses.contains("Сканирование порт COM1 Адрес 4"); }, 20000));
    line->DropCarrier();
    WaitUntil([] { return false; }, 3500);
    EXPECT_TRUE(scan.Scanning());
    EXPECT_FALSE(statuses.contains("Сканирование порт COM1 Адрес 5")) << statuses.join(" | ").toStdString();
    EXPECT_EQ(poller.Link().GetWorkType(), tcModemCommand);
    ASSERT_TRUE(dialer.Dial("COM1", "5551234", false, ModemDialer::Caller::RemoteScan).isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return !scan.Scanning(); }, 20000)) << statuses.join(" | ").toStdString();
    EXPECT_TRUE(statuses.contains("Сканирование порт COM1 Адрес 5"));
    EXPECT_EQ(home.settings->Devises(), (QStringList{"4001", "4005"}));
    EXPECT_EQ(Reg("4005", "TelephoneNumbe"), "-") << "not saved: \"Сохранить в файле\" off";
}

TEST_F(ModemLine, AScheduledPollDialsKeepsTheConnectionAndTheNextPollDoesNotDialAgain)
{
    StartLine({Meter(7, "1049")}, {"1049"},
              MeterSection("1049", "COM1", 7, 2, {"TelephoneNumbe=5551234", "Auto=1", "AutoClose=0"}),
              {"[1049]", "DeviceSerial=1049", "Version=1.75", "Type=26", "DeviceType=1", "Password=40617395"});
    TNetPoller& poller = *home.poller;
    TFRemovedConnection& modem = Dialog();

    poller.RequestPoll(0);
    poller.TimerWorkTaskTimer();  // returns once the dialog closed at CONNECT
    EXPECT_EQ(dials, 1);
    EXPECT_EQ(modem.Label2->text(), "CONNECT");
    ASSERT_TRUE(WaitUntil([&] { return poller.NetAccess() == 1; }, 60000));
    EXPECT_EQ(DbfTable(ArchiveFiles::TablePath(home.Baza(), "1049", "D.dbf")).RecordCount(), 6u);
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());
    WaitUntil([] { return false; }, 100);
    EXPECT_TRUE(poller.Link().GetOpened()) << "auto-close off keeps the connection";
    EXPECT_TRUE(modem.Ready("5551234", "COM1"));

    poller.RequestPoll(0);
    poller.TimerWorkTaskTimer();
    ASSERT_TRUE(WaitUntil([&] { return poller.NetAccess() == 1; }, 60000));
    EXPECT_EQ(dials, 1) << "the line was up: no second dial";
    EXPECT_EQ(DbfTable(ArchiveFiles::TablePath(home.Baza(), "1049", "C.dbf")).RecordCount(), 2u);
}

TEST_F(ModemLine, CancellingTheModemDialogStopsAutomaticPollingAndTheNextPollDialsAgain)
{
    // A number the modem cannot reach: the dialog stays open with the modem's lines until "Отменить ".
    StartLine({Meter(7, "1049")}, {"1049"},
              MeterSection("1049", "COM1", 7, 2, {"TelephoneNumbe=5550000", "Auto=1", "AutoClose=0"}));
    TNetPoller& poller = *home.poller;
    TFRemovedConnection& modem = Dialog();
    QStringList seen;
    QObject::connect(&modem.Dialer, &ModemDialer::ModemText, [&](const QString& t) { seen << t; });
    QTimer::singleShot(6000, &modem, [&] { modem.Button2->click(); });

    poller.RequestPoll(0);
    poller.TimerWorkTaskTimer();
    EXPECT_TRUE(seen.contains("NO CARRIER")) << seen.join(" | ").toStdString();
    EXPECT_FALSE(modem.isVisible());
    EXPECT_FALSE(poller.Timer(TNetPoller::PollTimer::WorkTask).isActive()) << "stays off until the next tree build";
    EXPECT_FALSE(modem.Ready("5550000", "COM1"));
    EXPECT_EQ(poller.NetAccess(), 1);

    // A manual poll dials again, with the meter's serial in the caption.
    QTimer::singleShot(1500, &modem, [&] { modem.Button2->click(); });
    EXPECT_EQ(poller.N3Click(poller.NodeAt(0), true), TNetPoller::PollStart::ModemCancelled);
    EXPECT_EQ(modem.windowTitle(), "Удаленное соединение 1049");
    EXPECT_EQ(dials, 2);
    EXPECT_FALSE(poller.Timer(TNetPoller::PollTimer::SetTask).isActive());
    poller.BuildTree();
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());
}

TEST_F(ModemLine, ANumberThatIsNotDialTextNeverReachesTheModem)
{
    StartLine({Meter(7, "1049")});
    ModemDialer dialer(home.poller->Link(), home.settings->Settings());
    for (const char* number : {"5551234\rATH", "555 1234", "5551234;ATZ\n", "555-1234"}) {
        const QString refused = dialer.Dial("COM1", QString::fromUtf8(number), true, ModemDialer::Caller::ModemDialog);
        EXPECT_TRUE(refused.startsWith("Недопустимый телефонный номер")) << number;
    }
    EXPECT_TRUE(home.settings->TelephoneNumbers().isEmpty());
    EXPECT_FALSE(home.poller->Link().GetOpened());
    // Dialling with the save option on and an empty number writes nothing.
    EXPECT_TRUE(dialer.Dial("COM1", "", true, ModemDialer::Caller::ModemDialog).isEmpty());
    EXPECT_TRUE(home.settings->TelephoneNumbers().isEmpty());
    EXPECT_EQ(dialer.Dial("COM4", "5551234", false, ModemDialer::Caller::ModemDialog).left(24),
              "Невозможно открыть порт ");
}

// The demo's modem meter after a headless poll: that poll's process closed the
// port, and the modem hung up as on a dropped DTR. "Обновить базы" then dials
// and reads, and again: each poll closed the port, so each dials anew.
TEST_F(ModemLine, AModemMeterIsPolledTwiceInARowFromTheWindowAfterAHeadlessPoll)
{
    StartLine({Meter(7, "1049")}, {"1049"}, MeterSection("1049", "COM1", 7, 2, {"TelephoneNumbe=5551234"}),
              {"[1049]", "DeviceSerial=1049", "Version=1.75", "Type=26", "DeviceType=1", "Password=40617395"});
    TNetPoller& poller = *home.poller;
    const auto rows = [&] { return DbfTable(ArchiveFiles::TablePath(home.Baza(), "1049", "C.dbf")).RecordCount(); };
    {
        ModemDialer headless(poller.Link(), home.settings->Settings());
        headless.AttachEvents();
        AutoModemConnection connection(headless, 20000);
        poller.SetModem(connection);
        ASSERT_EQ(poller.N3Click(poller.NodeAt(0), false), TNetPoller::PollStart::Started);
        ASSERT_TRUE(WaitUntil([&] { return poller.NetAccess() == 1; }, 60000));
        ASSERT_EQ(rows(), 1u);
        WaitUntil([&] { return !poller.Link().GetOpened(); }, 2000);
    }
    ASSERT_TRUE(WaitUntil([&] { return !line->ModemConnected(); }, 2000)) << "closing the port hangs the modem up";

    TFRemovedConnection& modem = Dialog();
    for (unsigned poll = 2; poll <= 3; ++poll) {
        SCOPED_TRACE(poll);
        // A dial that never connects would leave the dialog open: give up on it.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &modem, [&] { modem.Button2->click(); });
        giveUp.start(20000);
        EXPECT_EQ(poller.N3Click(poller.NodeAt(0), true), TNetPoller::PollStart::Started) << modem.Label2->text().toStdString();
        giveUp.stop();
        ASSERT_TRUE(WaitUntil([&] { return poller.NetAccess() == 1; }, 60000));
        EXPECT_EQ(rows(), poll);
        EXPECT_EQ(dials, int(poll) - 1);
        WaitUntil([&] { return !poller.Link().GetOpened(); }, 2000);
        EXPECT_FALSE(modem.Ready("5551234", "COM1")) << "a closed port has hung up";
    }
}

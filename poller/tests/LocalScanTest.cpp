// The local scan against k57sim: a line of several meters (one silent, one
// with another password, one of an unknown type, one reporting a serial that
// would leave the archive folder), each found meter asked about and
// registered with the address that answered; the new-register erase.
#include "LocalScan.h"
#include "MeterDiscovery.h"
#include "PollerHome.h"
#include "SimLine.h"
#include "TIniFile.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

namespace {

k57sim::MeterConfig Meter(int address, const char* serial)
{
    k57sim::MeterConfig m;
    m.address = address;
    m.serial = serial;
    m.hourly.count = 2;
    m.daily.count = 1;
    return m;
}

class LocalScanLine : public ::testing::Test {
protected:
    void Start(const std::vector<k57sim::MeterConfig>& meters, const QStringList& devises = {},
               const QStringList& registerLines = {})
    {
        k57sim::Scenario scenario;
        for (const auto& m : meters)
            scenario.AddMeter(m);
        line = std::make_unique<k57sim::SimLine>(scenario);
        const QString pty = line->Start();
        home.WriteSettings(devises, {"[Ports]", "COM1=" + pty, "COM4=/nonexistent/tty"});
        home.WriteRegister(registerLines);
        home.Start();
        scan = std::make_unique<LocalScan>(*home.poller, home.frontEnd);
        discovery = std::make_unique<MeterDiscovery>(*home.poller, home.frontEnd);
        discovery->Attach(scan.get());
        QObject::connect(scan.get(), &LocalScan::StatusChanged, [this](const QString& t) { statuses << t; });
        scan->FormActivate();
    }
    ~LocalScanLine() override
    {
        if (home.poller) {
            home.poller->Link().Close();
            WaitUntil([] { return false; }, 20);
        }
    }
    bool Done(int limitMs = 30000) { return WaitUntil([&] { return !scan->Scanning(); }, limitMs); }
    QString Reg(const QString& section, const char* key) const
    {
        return home.settings->Register().ReadString(section, QString::fromUtf8(key), QStringLiteral("-"));
    }

    PollerHome home;
    std::unique_ptr<k57sim::SimLine> line;
    std::unique_ptr<LocalScan> scan;
    std::unique_ptr<MeterDiscovery> discovery;
    QStringList statuses;
};

}  // namespace

TEST_F(LocalScanLine, FindsTheAnsweringMetersOfARangeAndRegistersThemWhereTheyAnswered)
{
    k57sim::MeterConfig other = Meter(5, "3005");
    other.password = 12345;
    k57sim::MeterConfig unknown = Meter(4, "3004");
    unknown.deviceTypeChar = '3';
    k57sim::MeterConfig silent = Meter(6, "3006");
    silent.silent = true;
    Start({Meter(3, "3001"), unknown, other, silent, Meter(7, "../7")});
    // The password typed for meter 5 stays the link's: meter 7 refuses it and the default is typed.
    home.frontEnd.passwords = {12345, 40617395};

    scan->Start("COM1", 2, 7);
    ASSERT_TRUE(Done());

    // Asked for each answering meter with a safe serial, in address order.
    const auto& asked = home.frontEnd.confirmations;
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].first, "Обнаружен прибор:\nТип: Тепловодосчетчик K57\nСерийный номер: №3001\n"
                              "Состояние прибора: OK\n\nДобавить в базу ?");
    EXPECT_EQ(asked[0].second, "Внимание");
    EXPECT_TRUE(asked[1].first.contains("Тип: Не известный тип №51\n")) << asked[1].first.toStdString();
    EXPECT_TRUE(asked[2].first.contains("№3005")) << "after the password typed into \"Пароль\"";
    EXPECT_EQ(home.frontEnd.passwordAsked, 2);

    // Registered with the address that answered, the scanned port and a local connection.
    EXPECT_EQ(home.settings->Devises(), (QStringList{"3001", "3005"}));
    for (const auto& [serial, address] : {std::pair{"3001", "3"}, std::pair{"3005", "5"}}) {
        EXPECT_EQ(Reg(serial, "NetAddress"), address);
        EXPECT_EQ(Reg(serial, "PC Port"), "COM1");
        EXPECT_EQ(Reg(serial, "ConnectType"), "1");
        EXPECT_EQ(Reg(serial, "DeviseTipe"), "1");
        EXPECT_EQ(Reg(serial, "Auto"), "0");
    }
    EXPECT_EQ(Reg("3004", "Serial"), "-");

    // The unknown type and the serial that would leave the folder are refused; then the completion.
    const auto& messages = home.frontEnd.messages;
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], std::make_pair(QString("Не найдена библиотека!"), QString("Ошибка")));
    EXPECT_TRUE(messages[1].first.contains("\"../7\"")) << messages[1].first.toStdString();
    EXPECT_EQ(messages[1].second, "Ошибка");
    EXPECT_EQ(messages[2], std::make_pair(QString("Сканирование порта :\nCOM1.\nЗавершено."), QString("Внимание")));
    EXPECT_FALSE(QFileInfo::exists(home.Baza() + "/7")) << "no archive outside the folder";
    EXPECT_TRUE(statuses.contains("Прибор не обнаружен"));
    EXPECT_TRUE(statuses.contains("Сканирование порт COM1 Адрес 6"));
}

TEST_F(LocalScanLine, EdgesOfARunningScan)
{
    Start({Meter(3, "3001")});
    home.frontEnd.confirm = false;

    // First address above the last: ends at once with the completion message.
    scan->Start("COM1", 9, 8);
    EXPECT_FALSE(scan->Scanning());
    ASSERT_EQ(home.frontEnd.messages.size(), 1u);
    EXPECT_EQ(home.frontEnd.messages[0].first, "Сканирование порта :\nCOM1.\nЗавершено.");

    // One address: one request, declined, nothing registered, then the completion.
    line->ClearLog();
    scan->Start("COM1", 3, 3);
    ASSERT_TRUE(Done());
    EXPECT_EQ(home.frontEnd.confirmations.size(), 1u);
    EXPECT_TRUE(home.settings->Devises().isEmpty());
    EXPECT_EQ(home.frontEnd.messages.size(), 2u);

    // Stopped: the line is freed through TimerNetAccess and nothing more is asked.
    TNetPollerProbe::SetNetAccess(*home.poller, 1);
    scan->Start("COM1", 1, 200);
    scan->Stop();
    EXPECT_TRUE(home.poller->Timer(TNetPoller::PollTimer::NetAccess).isActive());
    WaitUntil([] { return false; }, 1500);
    EXPECT_EQ(home.frontEnd.confirmations.size(), 1u);
    EXPECT_EQ(home.frontEnd.messages.size(), 2u);

    // A poll holds the line: the scan does not start.
    TNetPollerProbe::SetNetAccess(*home.poller, 0);
    scan->Start("COM1", 3, 3);
    EXPECT_FALSE(scan->Scanning());
    EXPECT_EQ(home.frontEnd.messages.back().first, "Устройство занято другим прибором.");
    TNetPollerProbe::SetNetAccess(*home.poller, 1);

    // A port that does not open.
    scan->Start("COM4", 3, 3);
    EXPECT_FALSE(scan->Scanning());
    EXPECT_EQ(statuses.back(), "Невозможно открыть порт COM4");
}

TEST_F(LocalScanLine, ANewRegisterErasesTheListedMetersAndKeepsOtherSections)
{
    Start({Meter(3, "3001")}, {"1049", "2002"},
          MeterSection("1049", "COM1", 7) + MeterSection("2002", "COM1", 8) + QStringList{"[Other]", "Key=1"});
    home.poller->EraseRegister();
    EXPECT_TRUE(home.settings->Devises().isEmpty());
    EXPECT_EQ(Reg("1049", "Serial"), "-");
    EXPECT_EQ(Reg("2002", "Serial"), "-");
    EXPECT_EQ(Reg("Other", "Key"), "1");
}

// Any port of section Ports is scanned, and the status says the scan ended;
// a name that is no port gets a message naming it.
TEST_F(LocalScanLine, APortOfSectionPortsIsScannedAndAnUnknownNameIsNamed)
{
    Start({Meter(3, "3001")});
    TIniFile(home.File("VgNetk57.ini")).WriteString("Ports", "COM7", line->Start());
    scan->Start("COM7", 3, 3);
    ASSERT_TRUE(Done());
    EXPECT_EQ(Reg("3001", "PC Port"), "COM7");
    EXPECT_EQ(statuses.back(), "Сканирование завершено.");
    EXPECT_EQ(home.frontEnd.messages.back().first, "Сканирование порта :\nCOM7.\nЗавершено.");

    scan->Start("LINE9", 3, 3);
    EXPECT_FALSE(scan->Scanning());
    EXPECT_TRUE(statuses.back().startsWith("Порт \"LINE9\" не описан")) << statuses.back().toStdString();
    EXPECT_TRUE(statuses.back().contains("VgNetk57.ini")) << statuses.back().toStdString();
}

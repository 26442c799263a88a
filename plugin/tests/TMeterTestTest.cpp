/*
 * Tests TMeterTest, which runs a fixed sequence of commands against a simulated meter and writes
 * what it learns into an ini section. The fixture fixes the meter's clock and running time,
 * connects StateChanged and Finished to record the steps and the result, then starts the test on
 * the link. WaitFinished polls for the result for up to 8 s. Cases are parameterised over version
 * and type codes, and the refused-password and abort-then-restart paths are covered separately.
 */
#include "ArchiveTime.h"
#include "MeterLine.h"
#include "TIniFile.h"
#include "TMeterTest.h"

#include <QTemporaryDir>

namespace {

// 15.01.2024 12:30:00, winter time: the clock's text needs no summer hour.
uint32_t FixedClock() { return *Oldk57::EncodeTime({0, 30, 12, 15, 1, 2024}); }
// 100 days, 2 h, 3 min and 4 s, that is 8640000 + 7200 + 180 + 4 = 8647384 seconds; the WorkTime
// keys must split it back into those four parts.
constexpr uint32_t kRunning = 100 * 86400 + 2 * 3600 + 3 * 60 + 4;

class TMeterTestTest : public ::testing::Test {
protected:
    // The clock and running time are set after the config is copied, so every case expects the
    // same DeviceTime and work time. The signals are connected before Start so the first state is
    // not missed.
    void Run(k57sim::MeterConfig meter, uint32_t password = kMeterPassword)
    {
        meter.clock = FixedClock();
        meter.runningSeconds = kRunning;
        line.Open(meter);
        QObject::connect(&test, &TMeterTest::StateChanged, [this](const QString& s) { states.push_back(s); });
        QObject::connect(&test, &TMeterTest::Finished, [this](bool passed) { result = passed; });
        test.Start(&line.link, &ini, "1049", password);
    }
    bool WaitFinished() { return WaitUntil([this] { return result.has_value(); }, 8000); }
    QString Key(const char* key) const { return ini.ReadString("1049", key, "(none)"); }

    QTemporaryDir dir;
    TIniFile ini{dir.filePath("Device_1.ini")};
    MeterLine line;
    FakeQuestions questions;
    TMeterTest test{questions};
    std::vector<QString> states;
    // Stays empty until Finished is emitted; an aborted test must leave it so.
    std::optional<bool> result;
};

struct TypeCase {
    const char* versionText;
    // The meter's stored code can differ from the Type the test records: for "1.75" code 64 is
    // recorded as 48, while for "1.9" it stays 64.
    int typeCode;  // as the meter keeps it
    double version;
    int type, deviceType, channel, reportType, systemOfMeasurement, morV;
    bool unknown;
};

class TMeterTestTypes : public TMeterTestTest, public ::testing::WithParamInterface<TypeCase> {};

}  // namespace

TEST_P(TMeterTestTypes, RecordsWhatTheMeterReports)
{
    const TypeCase& c = GetParam();
    k57sim::MeterConfig meter;
    meter.versionText = c.versionText;
    meter.typeCode = c.typeCode;
    Run(meter);
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(*result);
    // Six states are reported and six commands are sent, starting with the password command 0x80.
    EXPECT_EQ(states, (std::vector<QString>{"Проверка пароля", "Версия прибора", "Состояние прибора", "Тип прибора",
                                            "Приборное время", "Время работы прибора"}));
    EXPECT_EQ(line.Commands(), (std::vector<int>{0x80, 0x0C, 0x01, 0x0E, 0x0C, 0x0C}));
    EXPECT_TRUE(ini.ReadBool("1049", "Passworted", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("1049", "Version", 0), c.version);
    EXPECT_EQ(Key("Status"), "OK");
    EXPECT_EQ(ini.ReadInteger("1049", "Type", -1), c.type);
    EXPECT_EQ(ini.ReadInteger("1049", "DeviceType", -1), c.deviceType);
    EXPECT_EQ(ini.ReadInteger("1049", "Channel", -1), c.channel);
    EXPECT_EQ(ini.ReadInteger("1049", "ReportType", -1), c.reportType);
    EXPECT_EQ(ini.ReadInteger("1049", "SystemOfMeasurement", -1), c.systemOfMeasurement);
    EXPECT_EQ(ini.ReadInteger("1049", "MorV", -1), c.morV);
    EXPECT_EQ(Key("FirstDevice"), "0");
    EXPECT_EQ(Key("SecondDevice"), "0");
    EXPECT_EQ(Key("DeviceTime"), "12:30:00 15.01.2024");
    // Both generations' forms of the running time give the same split.
    EXPECT_EQ(ini.ReadInteger("1049", "WorkTimeDays", -1), 100);
    EXPECT_EQ(ini.ReadInteger("1049", "WorkTimeHours", -1), 2);
    EXPECT_EQ(ini.ReadInteger("1049", "WorkTimeMinuts", -1), 3);
    EXPECT_EQ(ini.ReadInteger("1049", "WorkTimeSeconds", -1), 4);
    using Messages = std::vector<std::pair<QString, QString>>;
    // Only the unknown type code adds the message, and the test still passes.
    const Messages expected = c.unknown ? Messages{{"Не известный тип прибора", "Ошибка !"}} : Messages{};
    EXPECT_EQ(questions.messages, expected);
    // The link stays as the test set it up, for the run that follows.
    EXPECT_EQ(line.link.GetTimeOut(), 2700);
    EXPECT_TRUE(line.link.GetRepetition());
    EXPECT_EQ(line.link.GetPassword(), kMeterPassword);
}

INSTANTIATE_TEST_SUITE_P(Types, TMeterTestTypes,
                         ::testing::Values(TypeCase{"1.1", 0x3A, 1.1, 26, 1, 0, 1, 0, 1, false},  // hex, converted
                                           TypeCase{"1.9", 152, 1.9, 152, 1, 2, 0, 1, 1, false},  // channel 2
                                           TypeCase{"1.9", 64, 1.9, 64, 4, 0, 5, 1, 1, false},
                                           TypeCase{"1.75", 64, 1.75, 48, 3, 0, 2, 1, 1, false},  // converted
                                           TypeCase{"V1.75", 28, 1.75, 28, 1, 0, 1, 1, 0, false},  // volume meter
                                           TypeCase{"1.5", 0x8F, 1.5, 0, 0, 0, 1, 1, 1, true}));  // unknown

TEST_F(TMeterTestTest, RefusedPasswordEndsTheTest)
{
    // A refused password sends nothing past 0x80, even after a further 300 ms, and leaves Version
    // unwritten.
    Run({}, kMeterPassword + 1);
    ASSERT_TRUE(WaitFinished());
    EXPECT_FALSE(*result);
    EXPECT_EQ(questions.messages, (std::vector<std::pair<QString, QString>>{{"Пароль не принят", "Ошибка !"}}));
    EXPECT_EQ(Key("Passworted"), "0");
    EXPECT_EQ(Key("Version"), "(none)");  // the test runs again at the next use
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(line.Commands(), std::vector<int>{0x80});
}

TEST_F(TMeterTestTest, AbortLeavesNothingToDriveIt)
{
    k57sim::MeterConfig meter;
    meter.silent = true;
    std::vector<int> repetitions;
    QObject::connect(&test, &TMeterTest::RepetitionCounted, [&](int n) { repetitions.push_back(n); });
    Run(meter);
    // The timeout is set after Start because the test sets the link's timeout itself; 150 ms makes
    // the repetitions come quickly.
    line.link.SetTimeOut(150);
    ASSERT_TRUE(WaitUntil([&] { return repetitions.size() >= 2; }, 3000));
    EXPECT_EQ(repetitions[0], 1);
    EXPECT_EQ(repetitions[1], 2);
    // After Abort both link handlers are cleared. So even once the meter answers again, no command
    // follows, Finished never comes and nothing is written.
    test.Abort();
    EXPECT_FALSE(test.Running());
    EXPECT_FALSE(line.link.OnReceiver);
    EXPECT_FALSE(line.link.OnRepetition);
    const size_t sent = line.Commands().size();
    line.line->SetSilent(7, false);
    WaitUntil([] { return false; }, 600);
    EXPECT_EQ(line.Commands().size(), sent);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(Key("Passworted"), "(none)");

    // The same test object runs again on the same link.
    test.Start(&line.link, &ini, "1049", kMeterPassword);
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(*result);
}

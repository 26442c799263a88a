/*
 * Tests TDeviceSetup::TestDevice against a simulated meter line. The fixture holds a temporary ini
 * file, a MeterLine, FakeQuestions that answer in code and a status label. Each case opens the
 * line with a meter config and sets answers or ini keys. It then calls TestDevice and reads back
 * section "1049" of the ini, the settings struct and what the questions object recorded. The
 * headless setup takes its answers from FakeQuestions only. Interactive setups show a modal
 * dialog, which WhenModal callbacks drive through widget object names before TestDevice returns.
 */
#include "DefaultPassword.h"
#include "MeterLine.h"
#include "TDeviceSetup.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Only the version text and type code are set; everything else keeps MeterConfig's defaults.
k57sim::MeterConfig Meter(const char* versionText, int typeCode)
{
    k57sim::MeterConfig meter;
    meter.versionText = versionText;
    meter.typeCode = typeCode;
    return meter;
}

// TestDevice for meter 1049 on a simulated line, with the questions answered in code.
class TDeviceSetupTest : public ::testing::Test {
protected:
    // The serial "1049" is the section Key reads, and the status label lets a case read the text
    // the setup leaves there.
    void SetUp() override
    {
        info.Serial = "1049";
        info.StatusLabel = &status;
    }
    void Open(k57sim::MeterConfig meter = {}) { line.Open(meter); }
    // netAccess is reset before each call, and every call is expected to set it to 1, whether the
    // meter was tested, refused or aborted.
    void TestDevice(TDeviceSetup& setup)
    {
        netAccess = 0;
        setup.TestDevice(info, &line.link, &netAccess, settings);
        EXPECT_EQ(netAccess, 1);
    }
    // "(none)" tells a missing key apart from one written as "0" or empty.
    QString Key(const char* key) const { return ini.ReadString("1049", key, "(none)"); }

    QTemporaryDir dir;
    // Members initialise in declaration order, so dir exists before iniPath is taken from it, and
    // ini and headless both use that same file.
    const QString iniPath = dir.filePath("Device_1.ini");
    TIniFile ini{iniPath};
    MeterLine line;
    FakeQuestions questions;
    TDeviceSetup headless{questions, false, iniPath, kFactoryPassword};
    TTreeInfo info{};
    QLabel status;
    uint8_t netAccess = 0;
    TDevice1Settings settings;
};

// The cases cover a first-channel meter, a second-channel meter and a single-channel meter; the
// partner's number 777 lands on the other side from 1049.
struct ChannelCase {
    int typeCode;
    QString label;  // the second-channel question, when one is asked
    QString first, second;
    int channel, massSelector;
};

class TDeviceSetupChannels : public TDeviceSetupTest, public ::testing::WithParamInterface<ChannelCase> {};

}  // namespace

TEST_P(TDeviceSetupChannels, FirstUseTestsTheMeterAndLoadsItsSettings)
{
    const ChannelCase& c = GetParam();
    Open(Meter("1.9", c.typeCode));
    questions.partner = 777;
    questions.password = TUserQuestions::PasswordAnswer{kMeterPassword, false};
    settings.FirstDevice = "stale";
    TestDevice(headless);

    EXPECT_EQ(Key("DeviceSerial"), "1049");
    EXPECT_EQ(questions.partnerLabels, c.label.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.label});
    EXPECT_EQ(Key("FirstDevice"), c.first);
    EXPECT_EQ(Key("SecondDevice"), c.second);
    EXPECT_EQ(settings.DeviceSerial, 1049);
    EXPECT_DOUBLE_EQ(settings.Version, 1.9);
    EXPECT_EQ(settings.Type, c.typeCode);
    EXPECT_EQ(settings.Type2, c.typeCode);
    // For 0x98, (0x98 >> 4) & 7 is 9 & 7 = 1; 0x90 and 0x1C also give 1.
    EXPECT_EQ(settings.DeviceType, (c.typeCode >> 4) & 7);
    EXPECT_EQ(settings.Channel, c.channel);
    EXPECT_EQ(settings.FirstDevice, c.first);
    EXPECT_EQ(settings.SecondDevice, c.second);
    EXPECT_EQ(settings.MassSelector, c.massSelector);
    EXPECT_EQ(settings.Password, kMeterPassword);
    EXPECT_TRUE(questions.messages.empty());
}

// 0x98 asks for the first channel's number, so 777 is first, 1049 second and channel 2. 0x90 is
// the reverse with channel 1. 0x1C asks nothing and leaves both numbers "0", with channel 0 and
// mass selector 0.
INSTANTIATE_TEST_SUITE_P(
    Channels, TDeviceSetupChannels,
    ::testing::Values(ChannelCase{0x98, "Введите номер прибора первого канала", "777", "1049", 2, 1},
                      ChannelCase{0x90, "Введите номер прибора второго канала", "1049", "777", 1, 1},
                      ChannelCase{0x1C, "", "0", "0", 0, 0}));

// With Version and Type already in the file, no frame goes out. A password not marked for keeping
// is asked at every call (2 asks for 2 calls), while a kept one is asked once and then read from
// the file (3 asks after 4 calls).
TEST_F(TDeviceSetupTest, KnownMeterSkipsTheTestAndAsksAMissingPasswordEveryTime)
{
    Open();
    ini.WriteString("1049", "Version", "1.75");
    ini.WriteInteger("1049", "Type", 26);
    questions.password = TUserQuestions::PasswordAnswer{1234, false};
    TestDevice(headless);
    TestDevice(headless);
    EXPECT_EQ(questions.passwordAsked, 2);
    EXPECT_TRUE(line.line->Log().empty());
    EXPECT_EQ(settings.Password, 1234u);
    EXPECT_EQ(line.link.GetPassword(), 1234u);
    EXPECT_EQ(Key("Password"), "(none)");
    EXPECT_EQ(settings.MassSelector, 1);
    // Before any password is kept, the file stays readable by others.
    EXPECT_EQ(QFile::permissions(iniPath) & QFile::ReadOther, QFile::ReadOther);

    // Ticked: kept in the file, which only its owner may read from now on.
    questions.password = TUserQuestions::PasswordAnswer{4321, true};
    TestDevice(headless);
    TestDevice(headless);
    EXPECT_EQ(questions.passwordAsked, 3);
    EXPECT_EQ(Key("Password"), "4321");
    EXPECT_EQ(line.link.GetPassword(), 4321u);
    // A later write through the ini must not bring back the group and other permissions taken away
    // when the password was kept.
    ini.WriteString("1049", "Status", "OK");
    EXPECT_EQ(QFile::permissions(iniPath) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(TDeviceSetupTest, WithoutWidgetsTheStoredPasswordIsTried)
{
    Open();
    ini.WriteInteger("1049", "Password", int(kMeterPassword));
    // The link starts with a different password, so its final value shows that the stored one was
    // put on it.
    line.link.SetPassword(kMeterPassword + 1);
    TestDevice(headless);
    EXPECT_EQ(Key("Passworted"), "1");
    EXPECT_EQ(Key("Version"), "1.75");
    EXPECT_EQ(questions.passwordAsked, 0);
    EXPECT_EQ(line.link.GetPassword(), kMeterPassword);
}

TEST_F(TDeviceSetupTest, WithoutWidgetsARefusedPasswordLeavesTheMeterUntested)
{
    Open();
    // Without a stored password the test tries the default one, here not the meter's.
    TDeviceSetup wrongDefault{questions, false, iniPath, kMeterPassword + 1};
    TestDevice(wrongDefault);
    using Messages = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(questions.messages, (Messages{{"Пароль не принят", "Ошибка !"}}));
    EXPECT_EQ(Key("Passworted"), "0");
    EXPECT_EQ(Key("Version"), "(none)");
    // A refused test leaves Version unwritten both in the file and in settings.
    EXPECT_EQ(settings.Version, 0);
}

// questions.partner is left unset here, so the two-channel meter's partner question gets no
// number.
TEST_F(TDeviceSetupTest, WithoutAnswerThePartnerStaysUnset)
{
    Open(Meter("1.9", 0x98));
    TestDevice(headless);
    EXPECT_EQ(Key("FirstDevice"), "0");
    EXPECT_EQ(Key("SecondDevice"), "0");
    EXPECT_EQ(status.text(), "Прибор 1049: номер прибора первого канала не задан");
}

TEST_F(TDeviceSetupTest, AbortEndsATestOfASilentMeter)
{
    k57sim::MeterConfig meter;
    meter.silent = true;
    Open(meter);
    // The silent meter never answers, so only the Abort fired from the timer after 300 ms ends
    // TestDevice; the link's receiver must be cleared afterwards.
    QTimer::singleShot(300, [this] { headless.Abort(); });
    TestDevice(headless);
    EXPECT_FALSE(line.link.OnReceiver);
    EXPECT_EQ(Key("Version"), "(none)");
}

TEST_F(TDeviceSetupTest, TestDialogRecordsTheMeter)
{
    Open();
    TDeviceSetup interactive(questions, true, iniPath, kFactoryPassword);
    std::vector<QString> seen;
    WhenModal([&](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Проверка состояния прибора");
        auto* accept = dialog->findChild<QPushButton*>("ButtonAccept");
        auto* abort = dialog->findChild<QPushButton*>("ButtonAbort");
        auto* edit = dialog->findChild<QLineEdit*>("EditDigital1");
        auto* state = dialog->findChild<QLabel*>("LabelState");
        ASSERT_TRUE(accept && abort && edit && state);
        EXPECT_EQ(accept->text(), "Принять");
        EXPECT_EQ(accept->toolTip(), "Принять пароль");
        EXPECT_TRUE(accept->isVisible());
        EXPECT_FALSE(abort->isVisible());
        EXPECT_EQ(edit->text(), "40617395");
        EXPECT_EQ(edit->toolTip(), "Окно для ввода пароля.");
        EXPECT_EQ(state->text(), "ОК");
        EXPECT_EQ(dialog->findChild<QLabel*>("LabelCount")->text(), "0");
        // Accepting swaps the buttons. The case then waits up to 5 s for the abort button to read
        // "OK", which is when the state label shows the last step, the meter's running time.
        accept->click();
        EXPECT_FALSE(accept->isVisible());
        EXPECT_TRUE(abort->isVisible());
        EXPECT_EQ(abort->text(), "Прервать");
        ASSERT_TRUE(WaitUntil([&] { return abort->text() == "OK"; }, 5000));
        seen.push_back(state->text());
        abort->click();
    });
    TestDevice(interactive);
    EXPECT_EQ(seen, std::vector<QString>{"Время работы прибора"});
    EXPECT_EQ(Key("Passworted"), "1");
    EXPECT_EQ(Key("Version"), "1.75");
    EXPECT_EQ(settings.Type, 26);
}

TEST_F(TDeviceSetupTest, TestDialogClosesOnARefusedPassword)
{
    Open();
    TDeviceSetup interactive(questions, true, iniPath, kFactoryPassword);
    WhenModal([&](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("EditDigital1");
        ASSERT_TRUE(edit);
        // A password the meter refuses is typed, so only the password command 0x80 goes out and
        // the dialog must close itself.
        edit->setText("1111");
        dialog->findChild<QPushButton*>("ButtonAccept")->click();
    });
    TestDevice(interactive);
    using Messages = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(questions.messages, (Messages{{"Пароль не принят", "Ошибка !"}}));
    EXPECT_EQ(Key("Passworted"), "0");
    EXPECT_EQ(line.Commands(), std::vector<int>{0x80});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The meter tree from the settings file, the register and Device_1.ini.
#include "DeviceTree.h"
#include "MeterNode.h"
#include "ProgramSettings.h"
#include "TIniFile.h"
#include "ViewerHome.h"

#include <gtest/gtest.h>

namespace {

// The settings file under the home path gives the meter list. It is combined with the home's
// library and database folders. Each call rebuilds the tree from the files as they are now.
DeviceTree Build(const ViewerHome& home)
{
    const ProgramSettings files(home.Path());
    return BuildDeviceTree({files, home.Lib(), home.Baza()});
}

// One node text case. Each null field leaves the matching Device_1.ini key unwritten.
struct TextCase {
    const char* deviceType;  // nullptr: key missing
    const char* channel;
    const char* partnerKey;
    const char* partner;
    const char* text;
};

TEST(DeviceTree, NodeTextFromModelAndChannel)
{
    // Types 1 and 2 give the heat and water meter name, 3 and 4 the water meter, and anything else
    // or a missing type gives "Прибор". Channel 1 looks up SecondDevice and channel 2 looks up
    // FirstDevice. With the other key or none, the partner is "(Не определен)". Channels 0 and 3
    // add no channel text.
    const TextCase cases[] = {
        {"1", nullptr, nullptr, nullptr, "№1049 Тепловодосчетчик K57"},
        {"2", "0", nullptr, nullptr, "№1049 Тепловодосчетчик K57"},
        {"3", nullptr, nullptr, nullptr, "№1049 Водосчетчик K57"},
        {"4", nullptr, nullptr, nullptr, "№1049 Водосчетчик K57"},
        {"5", nullptr, nullptr, nullptr, "№1049 Прибор K57"},
        {nullptr, nullptr, nullptr, nullptr, "№1049 Прибор K57"},
        {"1", "1", "SecondDevice", "1050", "№1049 Тепловодосчетчик K57 Второй канал №1050"},
        {"1", "1", nullptr, nullptr, "№1049 Тепловодосчетчик K57 Второй канал №(Не определен)"},
        {"1", "1", "FirstDevice", "1048", "№1049 Тепловодосчетчик K57 Второй канал №(Не определен)"},
        {"3", "2", "FirstDevice", "1048", "№1049 Водосчетчик K57 Первый канал №1048"},
        {"3", "2", nullptr, nullptr, "№1049 Водосчетчик K57 Первый канал №(Не определен)"},
        {"1", "3", "SecondDevice", "1050", "№1049 Тепловодосчетчик K57"},
    };
    for (const TextCase& c : cases) {
        ViewerHome home;
        const QString section = QStringLiteral("1049");
        // Another section always carries a type, so the node must not take it when its own section
        // lacks one.
        home.SetDevice1(QStringLiteral("other"), QStringLiteral("DeviceType"), QStringLiteral("1"));
        if (c.deviceType)
            home.SetDevice1(section, QStringLiteral("DeviceType"), QString::fromLatin1(c.deviceType));
        if (c.channel)
            home.SetDevice1(section, QStringLiteral("Channel"), QString::fromLatin1(c.channel));
        if (c.partnerKey)
            home.SetDevice1(section, QString::fromLatin1(c.partnerKey), QString::fromLatin1(c.partner));
        const TIniFile device1(home.File(QStringLiteral("Device_1.ini")));
        EXPECT_EQ(MeterNodeText(1049, device1), QString::fromUtf8(c.text))
            << "DeviceType " << (c.deviceType ? c.deviceType : "-") << ", Channel " << (c.channel ? c.channel : "-");
    }
}

TEST(DeviceTree, NodesInKeyOrderWithImagesAndRecords)
{
    ViewerHome home;
    home.AddMeter(QStringLiteral("1049"), QStringLiteral("1"), 1);
    home.AddMeter(QStringLiteral("77"), QStringLiteral("5"), 1, false);  // no plug-in file
    home.AddMeter(QStringLiteral("0123"), QStringLiteral("1"), 2);
    home.AddMeter(QStringLiteral("600"), QStringLiteral("1"), 0);
    home.AddMeter(QStringLiteral("601"), QStringLiteral("300"), 3);
    // The register key as spelled here is what fills TelephoneNumber.
    home.SetRegister(QStringLiteral("1049"), QStringLiteral("NetAddress"), QStringLiteral("7"));
    home.SetRegister(QStringLiteral("1049"), QStringLiteral("PC Port"), QStringLiteral("COM1"));
    home.SetRegister(QStringLiteral("1049"), QStringLiteral("TelephoneNumbe"), QStringLiteral("5551234"));
    home.SetDevice1(QStringLiteral("1049"), QStringLiteral("DeviceType"), QStringLiteral("1"));
    home.SetDevice1(QStringLiteral("123"), QStringLiteral("DeviceType"), QStringLiteral("3"));

    // The nodes come out in the meter list's key order. Image follows the connect type: 1 is a
    // local line, 2 is a modem and any other value is the network image. A missing plug-in file
    // gives the no-library image and no record.
    const DeviceTree tree = Build(home);
    EXPECT_TRUE(tree.error.isEmpty()) << tree.error.toStdString();
    ASSERT_EQ(tree.meters.size(), 5u);
    const struct {
        const char* text;
        int image;
        bool record;
    } expected[] = {
        {"№1049 Тепловодосчетчик K57", kImageLocalLine, true},
        {"№77", kImageNoLibrary, false},
        // The key's number names the node and the Device_1.ini section; the register section keeps the key.
        {"№123 Водосчетчик K57", kImageModem, true},
        {"№600 Прибор K57", kImageNet, true},  // other connect types keep the default image
        {"№601 Прибор K57", kImageNet, true},
    };
    for (size_t i = 0; i < tree.meters.size(); ++i) {
        EXPECT_EQ(tree.meters[i].text, QString::fromUtf8(expected[i].text));
        EXPECT_EQ(tree.meters[i].image, expected[i].image) << expected[i].text;
        EXPECT_EQ(tree.meters[i].info.has_value(), expected[i].record) << expected[i].text;
    }
    const MeterNodeInfo& r = *tree.meters[0].info;
    EXPECT_EQ(r.DeviceType, 1);
    EXPECT_EQ(r.NetAddress, 7);
    EXPECT_EQ(r.Serial, QStringLiteral("1049"));
    EXPECT_EQ(r.PcPort, QStringLiteral("COM1"));
    EXPECT_EQ(r.PathBaza, home.Baza());
    EXPECT_EQ(r.ConnectType, 1);
    EXPECT_EQ(r.TelephoneNumber, QStringLiteral("5551234"));
    EXPECT_EQ(tree.meters[2].info->Serial, QStringLiteral("0123"));
    // No NetAddress is written for this meter, so the record holds 5.
    EXPECT_EQ(tree.meters[2].info->NetAddress, 5);  // default
    EXPECT_EQ(tree.meters[2].info->PcPort, QStringLiteral("COM2"));
    // The type is kept in one byte: 300 − 256 = 44.
    EXPECT_EQ(tree.meters[4].info->DeviceType, 44);  // 300 modulo 256
}

// With no meter list written, the tree is empty and no error is reported.
TEST(DeviceTree, EmptyOrMissingListGivesNoMeters)
{
    ViewerHome home;
    EXPECT_TRUE(Build(home).meters.empty());
    EXPECT_TRUE(Build(home).error.isEmpty());
}

TEST(DeviceTree, MissingRegisterSectionLooksForTypeZeroLibrary)
{
    ViewerHome home;
    // With the type left empty, the library looked for is the one for type 0. Without that file,
    // the node gets the no-library image.
    home.AddMeter(QStringLiteral("1049"), QString(), 1, false);  // no DeviseTipe: VgDevice_0 is looked for
    EXPECT_EQ(Build(home).meters.at(0).image, kImageNoLibrary);
    // Once that library is present, the same meter gets a record.
    home.AddMeter(QStringLiteral("1049"), QString(), 1, true);
    EXPECT_TRUE(Build(home).meters.at(0).info.has_value());
}

// The build stops at the first text that does not parse as an integer and reports an error. Nodes
// before it stay. A bad key ends the tree before its own node, so only 1049 is left with its
// record. A bad register value leaves its node without a record. In every case 1051 is never
// added.
TEST(DeviceTree, TextThatIsNotAnIntegerStopsTheBuild)
{
    const struct {
        const char* key;
        const char* registerKey;  // nullptr: the Devises key itself is bad
        size_t nodes;  // nodes that stay
        bool lastHasRecord;
    } cases[] = {
        {"12a", nullptr, 1, true},
        // The node is in the tree before its record is read: it stays, without a record.
        {"1050", "NetAddress", 2, false},
        {"1050", "DeviseTipe", 2, false},  // its library file "VgDevice_x.so" is present
        {"1050", "ConnectType", 2, false},
    };
    for (const auto& c : cases) {
        ViewerHome home;
        home.AddMeter(QStringLiteral("1049"));
        home.AddMeter(QString::fromLatin1(c.key));
        if (c.registerKey && QLatin1String(c.registerKey) == QLatin1String("DeviseTipe")) {
            // The bad type goes in through AddMeter so the matching library file exists. The
            // failure then comes from parsing the type, not from a missing file.
            home.AddMeter(QString::fromLatin1(c.key), QStringLiteral("x"));
        } else if (c.registerKey) {
            home.SetRegister(QString::fromLatin1(c.key), QString::fromLatin1(c.registerKey), QStringLiteral("five"));
        }
        home.AddMeter(QStringLiteral("1051"));
        const DeviceTree tree = Build(home);
        const std::string label = std::string(c.key) + " " + (c.registerKey ? c.registerKey : "key");
        EXPECT_FALSE(tree.error.isEmpty()) << label;
        ASSERT_EQ(tree.meters.size(), c.nodes) << label;
        EXPECT_EQ(tree.meters.back().info.has_value(), c.lastHasRecord) << label;
    }
}

}  // namespace

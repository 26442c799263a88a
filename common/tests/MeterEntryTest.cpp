/*
 * ReadMeterEntry reads one register section into a MeterEntry, with defaults for absent keys. It
 * returns a MeterEntryError naming the key and its text when an integer key holds something else.
 * The test covers a full section, a missing section and three files with bad texts.
 */
#include "MeterEntry.h"

#include "TIniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(MeterEntry, AnEntryWithItsDefaultsAndTheFirstKeyThatIsNotAnInteger)
{
    QTemporaryDir dir;
    TIniFile reg(dir.filePath("VgDevices.ini"));
    for (const auto& [key, value] : {std::pair{"DeviseTipe", "1"}, {"Serial", "1049"}, {"NetAddress", "7"},
                                     {"PC Port", "COM1"}, {"ConnectType", "2"}, {"TelephoneNumbe", "5551234"}})
        reg.WriteString("1049", key, value);
    const auto full = ReadMeterEntry(reg, "1049");
    ASSERT_TRUE(std::holds_alternative<MeterEntry>(full));
    const MeterEntry& e = std::get<MeterEntry>(full);
    EXPECT_EQ((std::tuple{e.DeviceType, e.NetAddress, e.Serial, e.PcPort, e.ConnectType, e.TelephoneNumber}),
              (std::tuple{1, 7, QString("1049"), QString("COM1"), 2, QString("5551234")}));

    // A section the file lacks is not an error. Every field takes its default.
    const auto empty = ReadMeterEntry(reg, "2050");  // a section the register lacks
    ASSERT_TRUE(std::holds_alternative<MeterEntry>(empty));
    const MeterEntry& d = std::get<MeterEntry>(empty);
    EXPECT_EQ((std::tuple{d.DeviceType, d.NetAddress, d.Serial, d.PcPort, d.ConnectType, d.TelephoneNumber}),
              (std::tuple{0, 5, QString("0"), QString("COM2"), 1, QString()}));

    // Two bad texts: the first in the order DeviseTipe, NetAddress, ConnectType is named.
    const struct {
        const char* first;
        const char* second;
    } cases[] = {{"DeviseTipe", "ConnectType"}, {"NetAddress", "ConnectType"}, {"ConnectType", nullptr}};
    for (const auto& c : cases) {
        // Each case gets its own file, so a bad key written by an earlier case cannot become the
        // first one found.
        TIniFile bad(dir.filePath(QStringLiteral("bad-%1.ini").arg(c.first)));
        bad.WriteString("7", c.first, "five");
        if (c.second)
            bad.WriteString("7", c.second, "x");
        const auto read = ReadMeterEntry(bad, "7");
        ASSERT_TRUE(std::holds_alternative<MeterEntryError>(read)) << c.first;
        EXPECT_EQ(std::get<MeterEntryError>(read).key, QString(c.first));
        EXPECT_EQ(std::get<MeterEntryError>(read).text, QString("five"));
    }
}

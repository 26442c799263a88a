#include "MeterType.h"

#include <gtest/gtest.h>

using namespace K57;

TEST(MeterType, VersionText)
{
    EXPECT_DOUBLE_EQ(VersionFromText("V1.75"), 1.75);
    EXPECT_DOUBLE_EQ(VersionFromText("1.9"), 1.9);
    EXPECT_DOUBLE_EQ(VersionFromText("ver 2.01 "), 2.01);
    EXPECT_DOUBLE_EQ(VersionFromText("K57 v2"), 57.0);  // the first digits are the version
    EXPECT_DOUBLE_EQ(VersionFromText("none"), 0.0);
}

TEST(MeterType, TypeCodesAndTheirSettings)
{
    const struct {
        const char* text;
        double version;
        std::optional<int> type;
        int deviceType, channel, report, system, morv;
    } cases[] = {
        {"3A", 1.1, 26, 1, 0, 1, 0, 1},     // hexadecimal below 1.2, bits 4 and 5: +0x10
        {"152", 1.9, 0x98, 1, 2, 0, 1, 1},  // two channels, bit 3 set: channel 2
        {"136", 1.9, 0x88, 0, 2, 0, 1, 1},
        {"128", 1.9, 0x80, 0, 1, 0, 1, 1},  // bit 3 clear: channel 1
        {"64", 1.9, 64, 4, 0, 5, 1, 1},
        {"64", 1.75, 48, 3, 0, 2, 1, 1},    // converted below 1.8: bit 6 gives +0x30
        {"38", 1.5, 0x26 & 0x8F | 0x20, 2, 0, 1, 0, 0},  // 0x26: bit 5 only
        {"6", 1.5, std::nullopt, 0, 0, 0, 0, 0},         // no device bits: unknown type
        {"x", 1.9, 0, 0, 0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const auto type = TypeFromText(c.text, c.version);
        EXPECT_EQ(type, c.type) << c.text << " v" << c.version;
        if (!type)
            continue;
        const TypeSettings s = SettingsOfType(*type);
        EXPECT_EQ(s.DeviceType, c.deviceType) << c.text;
        EXPECT_EQ(s.Channel, c.channel) << c.text;
        EXPECT_EQ(s.ReportType, c.report) << c.text;
        EXPECT_EQ(s.SystemOfMeasurement, c.system) << c.text;
        EXPECT_EQ(s.MorV, c.morv) << c.text;
    }
}

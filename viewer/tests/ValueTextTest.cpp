// Number texts: the digits a value's source holds, as a table of cases.
#include "ArchiveColumns.h"
#include "ArchiveSteps.h"
#include "SDeviceSettings.h"
#include "ValueText.h"

#include <gtest/gtest.h>

namespace {

TEST(ValueText, DigitsTheSourceHolds)
{
    const double flow = Oldk57::kNewFlowStep;
    const double gcalEnergy = Oldk57::kNewEnergyStep * Oldk57::kGcalFactor;
    const struct {
        double value;
        ValueDigits digits;
        const char* text;
    } cases[] = {
        {38147 * flow, {flow}, "12.5"},                    // 12.50000896: a count times the meter's step
        {-38147 * flow, {flow}, "-12.5"},
        {3194 * gcalEnergy, {gcalEnergy}, "0.02"},         // 0.0199982707
        {1587 * flow, {flow}, "0.52"},
        {52.335 * Oldk57::kGcalFactor, {0, 7}, "12.49999"},  // a GJ total in Gcal: 12.499994943
        {654321.5, {}, "654321.5"},                        // exact decimals keep their digits
        {1230.125, {}, "1230.125"},
        {65.4321, {Oldk57::kNewTemperatureStep}, "65.4321"},
        {70.0025, {Oldk57::kNewTemperatureStep}, "70.0025"},
        {1234.5678, {}, "1234.5678"},
        {12.50000896, {}, "12.50000896"},                  // no step known: as stored
        {0, {flow}, "0"},
        {-3.25, {}, "-3.25"},
        {0.00032768, {flow}, "0.00032768"},                // one count
        {-1e-12, {flow}, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueText(c.value, c.digits, QLocale::c()), QString::fromLatin1(c.text)) << c.value;
    EXPECT_EQ(ValueText(38147 * flow, {flow}, QLocale(QLocale::Russian)), QStringLiteral("12,5"));
    EXPECT_EQ(ValueText(1234567.5, {}, QLocale(QLocale::English)), QStringLiteral("1234567.5"));  // no group separator
}

// The digits of each column follow the meter: its generation, daily records
// and the energy unit.
TEST(ValueText, ColumnDigitsFollowTheMeter)
{
    SDeviceSettings s;
    s.Version = 1.75;
    s.Type = 2;
    EXPECT_EQ(DigitsOf(ArchiveKind::Hourly, QStringLiteral("MUV"), s).step, Oldk57::kNewFlowStep);
    EXPECT_DOUBLE_EQ(DigitsOf(ArchiveKind::Daily, QStringLiteral("EV"), s).step, Oldk57::kNewEnergyStep * Oldk57::kGcalFactor);
    EXPECT_EQ(DigitsOf(ArchiveKind::Current, QStringLiteral("ALLE"), s).significant, 7);
    s.Version = 1.7;
    s.Type = 0;
    EXPECT_EQ(DigitsOf(ArchiveKind::Daily, QStringLiteral("MUV"), s).step, Oldk57::kOldFlowStep * 24);
    EXPECT_EQ(DigitsOf(ArchiveKind::Hourly, QStringLiteral("T1"), s).step, Oldk57::kOldTemperatureStep);
    EXPECT_EQ(DigitsOf(ArchiveKind::Current, QStringLiteral("ALLE"), s).significant, 15);  // GJ as the meter gave them
    EXPECT_EQ(DigitsOf(ArchiveKind::Current, QStringLiteral("UM"), s).step, 0);
}

}  // namespace

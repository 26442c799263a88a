// Number texts: the digits a value's source holds, as a table of cases.
#include "ArchiveColumns.h"
#include "ArchiveSteps.h"
#include "SDeviceSettings.h"
#include "ValueText.h"

#include <algorithm>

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
        {38147 * flow, {flow}, "12.5000"},                 // 12.50000896: a count times the meter's step
        {-38147 * flow, {flow}, "-12.5000"},
        {3194 * gcalEnergy, {gcalEnergy}, "0.019998"},     // 0.0199982707: a step of 6.3e-6 Gcal
        {1587 * flow, {flow}, "0.5200"},
        {52.335 * Oldk57::kGcalFactor, {0, 7}, "12.49999"},  // a GJ total in Gcal: 12.499994943
        {123456.7891, {0, 7, 3}, "123456.800"},             // past 7 significant digits: zeros
        {654321.5, {}, "654321.5"},                        // no step: exact decimals keep their digits
        {1230.125, {}, "1230.125"},
        {65.4321, {Oldk57::kNewTemperatureStep}, "65.432"},
        {1234.5678, {}, "1234.5678"},
        {12.50000896, {}, "12.50000896"},                  // no step known: as stored
        {0, {flow}, "0.0000"},
        {-3.25, {}, "-3.25"},
        {0.00032768, {flow}, "0.0003"},                    // one count
        {-1e-12, {flow}, "0.0000"},                        // no "-0.0000"
        {-1e-12, {}, "0"},                                 // below what a table holds
        {74.125, {0, 15, 3}, "74.125"},                    // a reading's decimals
        {12.5, {0, 15, 2}, "12.50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueText(c.value, c.digits, QLocale::c()), QString::fromLatin1(c.text)) << c.value;
    EXPECT_EQ(ValueText(38147 * flow, {flow}, QLocale(QLocale::Russian)), QStringLiteral("12,5000"));
    EXPECT_EQ(ValueText(1234567.5, {}, QLocale(QLocale::English)), QStringLiteral("1234567.5"));  // no group separator
}

// A column shows one number of decimals in every row, as a ledger does: the
// hourly mass of a 1.75 meter once read 0.4800512 beside 0.52 and 0.61.
TEST(ValueText, OneColumnOneNumberOfDecimals)
{
    const auto decimalsOf = [](const QString& text) {
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        return point < 0 ? 0 : int(text.size() - point - 1);
    };
    const double values[] = {0.4800512, 0.52, 0.61, 1587 * Oldk57::kNewFlowStep, 0, 12, 70.0025, 123.456789, -0.5, 1e-12};
    for (const double version : {1.7, 1.75}) {
        for (const int type : {0, 2}) {
            SDeviceSettings s;
            s.Version = version;
            s.Type = type;
            for (const ArchiveKind kind : {ArchiveKind::Current, ArchiveKind::Hourly, ArchiveKind::Daily}) {
                for (const ArchiveColumn& column : ColumnsOf(kind, &s)) {
                    // The quantities: number columns other than the counts TIME and PFLASH.
                    const DbfFields& fields = ArchiveFiles::Table(kind).fields;
                    const bool number = std::any_of(fields.begin(), fields.end(), [&](const DbfField& f) {
                        return f.name.toUpper() == column.name && f.IsNumeric();
                    });
                    if (column.source != ColumnSource::Field || !number || column.name == QLatin1String("TIME") ||
                        column.name == QLatin1String("PFLASH"))
                        continue;
                    const int decimals = ColumnDecimals(column.digits);
                    EXPECT_GE(decimals, 0) << qPrintable(column.name);
                    for (const double v : values)
                        EXPECT_EQ(decimalsOf(ValueText(v, column.digits, QLocale::c())), decimals)
                            << qPrintable(column.name) << " " << v << " version " << version << " type " << type;
                }
            }
        }
    }
    SDeviceSettings fresh;
    fresh.Version = 1.75;
    const ValueDigits mass = DigitsOf(ArchiveKind::Hourly, QStringLiteral("MUV"), fresh);
    EXPECT_EQ(ValueText(0.4800512, mass, QLocale::c()), QStringLiteral("0.4801"));
    EXPECT_EQ(ValueText(0.52, mass, QLocale::c()), QStringLiteral("0.5200"));
    EXPECT_EQ(ColumnDecimals(DigitsOf(ArchiveKind::Hourly, QStringLiteral("T1"), fresh)), 3);  // a 0.0025 degree step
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

// Records the simulated meter encodes from physical values decode back to
// those values, for both record generations and over the quantities' ranges.
#include "RecordDecoding.h"
#include "SimLine.h"

#include <gtest/gtest.h>

namespace {

// Each generation carries its version text, type code, the values filled into its hourly and daily
// archives, and per-quantity tolerances equal to one count of that quantity's encoding, so a
// decoded value must land within one step of the value given.
struct Generation {
    const char* version;
    int type;
    k57sim::ArchiveFill hourly, daily;
    double temperatureStep, hourlyFlowStep, hourlyEnergyStep, dailyFlowStep, dailyEnergyStep;
};

// Builds 40 records starting at slot 5; T2 takes T1's list reversed, so for {0, 35.46, 97.11,
// 149.9} T2 is {149.9, 97.11, 35.46, 0} and the two temperatures differ in every position of the
// list.
k57sim::ArchiveFill Fill(std::vector<double> t, std::vector<double> flow, std::vector<double> energy)
{
    k57sim::ArchiveFill f;
    f.count = 40;
    f.startSlot = 5;
    f.t1.values = t;
    f.t2.values = {t.rbegin(), t.rend()};
    f.flow.values = flow;
    f.energy.values = energy;
    return f;
}

}  // namespace

TEST(SimRecords, DecodeToThePhysicalValuesTheMeterWasGiven)
{
    // 1048576 is 2^20, the number of codes in the 20-bit energy field of the old layout; the daily
    // steps below are 24 times the hourly ones.
    constexpr double oldEnergyStep = 35.0 / 1048576 * 3.6;
    const Generation generations[] = {
        // Old layout: temperatures 0..149 degrees in 12 bits, 19-bit flow, 20-bit energy.
        {"1.70", 24, Fill({0, 35.46, 97.11, 149.9}, {0, 0.001, 12.5, 299.9}, {0, 0.0002, 7.5, 125.0}),
         Fill({0, 20.5, 90.0, 149.9}, {0, 1.0, 300.0, 7190.0}, {0, 0.5, 100.0, 3000.0}), 1 / 27.3,
         75.0 / 131072, oldEnergyStep, 24 * 75.0 / 131072, 24 * oldEnergyStep},
        // New layout: 17-bit temperatures around 40000, high bits in the last byte, Gcal factor on.
        {"V1.75", 26 | 2, Fill({-99.9, 0, 63.9, 64.1, 227.6}, {0, 0.001, 343.6, 687.1}, {0, 0.3, 6.0, 13.1}),
         Fill({-50, 0, 100.0, 227.6}, {0, 1.0, 5000.0, 21990.0}, {0, 0.5, 100.0, 420.0}), 0.0025, 0.00032768,
         0.0000262144 * 0.2388458, 0.00032768, 0.0000262144 * 0.2388458},
    };
    // Each generation gets its own meter at address 7 on a fresh line, and each stored record is
    // decoded from the memory image at the address the simulator reports for it.
    for (const Generation& g : generations) {
        k57sim::MeterConfig meter;
        meter.versionText = g.version;
        meter.typeCode = g.type;
        meter.clock = 602535138u;
        meter.hourly = g.hourly;
        meter.daily = g.daily;
        k57sim::SimLine line(k57sim::Scenario().AddMeter(meter));
        const QByteArray memory = line.MemoryImage(7);
        // The numeric version, with the type code, is what the decoder is given to choose the
        // record layout.
        const double version = meter.Version();
        const struct {
            k57sim::ArchiveKind simKind;
            K57::ArchiveKind kind;
            double flowStep, energyStep;
        } areas[] = {{k57sim::ArchiveKind::Hourly, K57::ArchiveKind::Hourly, g.hourlyFlowStep, g.hourlyEnergyStep},
                     {k57sim::ArchiveKind::Daily, K57::ArchiveKind::Daily, g.dailyFlowStep, g.dailyEnergyStep}};
        for (const auto& area : areas) {
            const auto records = line.Records(7, area.simKind);
            // 40 is Fill's count, so every filled record must have been stored.
            ASSERT_EQ(records.size(), 40u) << g.version;
            for (const k57sim::StoredRecord& r : records) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(memory.constData()) + r.address;
                // A zero first byte would mean the slot reads as empty, and decoding it would
                // compare nothing the meter was given.
                ASSERT_NE(bytes[0], 0) << "a stored record reads as an empty slot at " << r.address;
                const K57::ArchiveValues v = K57::DecodeArchiveRecord(bytes, area.kind, version, g.type);
                // For the old layout the tolerance is 1/27.3, about 0.037 degrees; for the new one
                // it is 0.0025.
                EXPECT_NEAR(v.T1, r.values.t1, g.temperatureStep) << g.version << " @" << r.address;
                EXPECT_NEAR(v.T2, r.values.t2, g.temperatureStep) << g.version << " @" << r.address;
                EXPECT_NEAR(v.MUV, r.values.flow, area.flowStep) << g.version << " @" << r.address;
                EXPECT_NEAR(v.EV, r.values.energy, area.energyStep) << g.version << " @" << r.address;
            }
        }
    }
}

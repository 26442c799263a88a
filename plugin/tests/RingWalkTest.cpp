#include "RingWalk.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace K57;

namespace {

// The 32 event looked of a 1.75 meter.
const RingArea kEvents = AreaOf(ArchiveKind::Events, 1.75);

int SlotAddress(int slot) { return kEvents.base + slot * kEvents.recordSize; }

struct Walked {
    std::vector<int> looked;  // every slot looked at, in order; a probe too
    int start = -1, count = 0;
};

// Walks a ring whose `empty` looked hold no record, as the run does.
Walked Walk(uint32_t lastStored, const std::set<int>& empty)
{
    RingWalk walk(kEvents, lastStored);
    Walked w;
    auto look = [&] {
        const int slot = (walk.Address() - kEvents.base) / kEvents.recordSize;
        w.looked.push_back(slot);
        return !empty.count(slot);
    };
    // A survey looks at its slots in one read: the first holding a record, or -1.
    auto survey = [&] {
        int first = -1;
        for (int i = 0; i < walk.SurveySlots(); ++i) {
            const int slot = (walk.Address() - kEvents.base) / kEvents.recordSize + i;
            w.looked.push_back(slot);
            if (first < 0 && !empty.count(slot))
                first = i;
        }
        return first;
    };
    for (RingWalk::Then then = RingWalk::Then::Next; then != RingWalk::Then::End && w.looked.size() < 200;) {
        then = walk.Read(look());
        if (then == RingWalk::Then::Probe)
            then = walk.Probed(look());
        while (then == RingWalk::Then::Survey)
            then = walk.Surveyed(survey());
    }
    w.start = (walk.Start() - kEvents.base) / kEvents.recordSize;
    w.count = walk.Count();
    return w;
}

std::vector<int> Slots(int from, int to)  // from..to, wrapping at 32
{
    std::vector<int> looked;
    for (int s = from;; s = (s + 1) % 32) {
        looked.push_back(s);
        if (s == to)
            return looked;
    }
}

std::vector<int> Cat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::set<int> Set(const std::vector<int>& held) { return {held.begin(), held.end()}; }

std::set<int> AllBut(std::set<int> held)
{
    std::set<int> empty;
    for (int s = 0; s < 32; ++s)
        if (!held.count(s))
            empty.insert(s);
    return empty;
}

}  // namespace

TEST(RingWalk, StartsAfterTheLastStoredRecord)
{
    const RingArea hourly = AreaOf(ArchiveKind::Hourly, 1.75);
    EXPECT_EQ(RingWalk(hourly, 0).Address(), 3104);      // an empty table: the base slot
    EXPECT_EQ(RingWalk(hourly, 3104).Address(), 3114);
    EXPECT_EQ(RingWalk(hourly, 12744).Address(), 3104);  // the top slot: round to the base
    EXPECT_EQ(RingWalk(hourly, 70000).Address(), 3104);  // a pointer past the memory, not cut to 16 bits
}

TEST(RingWalk, EndsAtAnEmptySlotAfterOneLapOrAfterAProbeAndASurvey)
{
    struct Case {
        const char* what;
        uint32_t lastStored;
        std::set<int> empty;
        std::vector<int> looked;
        int start, count;
    };
    std::vector<int> wrapped = Slots(0, 9);  // to the gap at 8, the probe at 9
    for (int s : Slots(9, 8))
        wrapped.push_back(s);
    const std::vector<int> fullLap = Slots(0, 31);
    const Case cases[] = {
        {"resumed", uint32_t(SlotAddress(4)), AllBut({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), Slots(5, 10), 5, 5},
        {"resumed, nothing new", uint32_t(SlotAddress(9)), AllBut({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), {10}, 10, 0},
        // Two empty slots: the rest of the ring is surveyed for records behind them.
        {"fresh, partly filled", 0, AllBut({0, 1, 2}), Slots(0, 31), 0, 3},
        {"fresh, empty ring", 0, AllBut({}), Slots(0, 31), 0, 0},
        {"fresh, empty base, records after it", 0, {0, 5}, {0, 1, 1, 2, 3, 4, 5}, 1, 4},
        {"fresh, wrapped ring", 0, {8}, wrapped, 9, 31},
        {"fresh, ring starting at slot 3", 0, AllBut({3, 4, 5, 6}), Cat({Slots(0, 31), Slots(3, 7)}), 3, 4},
        // Records 20..31 and 0..4 after a gap of 15: the older ones are read first.
        {"fresh, wrapped ring with a wide gap", 0, AllBut(Set(Cat({Slots(20, 4)}))),
         Cat({Slots(0, 6), Slots(7, 31), Slots(20, 5)}), 20, 17},
        {"full ring from the top slot", uint32_t(SlotAddress(31)), {}, fullLap, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Walked w = Walk(c.lastStored, c.empty);
        EXPECT_EQ(w.looked, c.looked);
        EXPECT_EQ(w.start, c.start);
        EXPECT_EQ(w.count, c.count);
    }
}

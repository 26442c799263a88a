/*
 * Checks that Scenario::FromJson maps each JSON member onto Scenario and MeterConfig. Every
 * refused document must throw std::runtime_error naming both the member's path and the file name
 * it was given. Values a meter's memory field cannot hold must be refused with the meter, the
 * field and the range. Scenario::Default is checked for the values of its one meter.
 */
#include "Scenario.h"

#include <gtest/gtest.h>

using namespace k57sim;

TEST(Scenario, ReadsEveryMember)
{
    // Called without a file name; the error tests below pass one so they can look for it in the
    // message.
    const Scenario s = Scenario::FromJson(R"({
      "timing": {"realBaud": true, "turnaroundMs": 20, "replyDelayMs": 5},
      "garbageOnStart": "55 aa",
      "strayBytes": {"place": "insideReply", "count": 2, "values": "00 f0", "offset": 3, "replies": 4},
      "noise": {"share": 0.25, "seed": 77},
      "modem": {"numbers": ["5551234"], "connectDelayMs": 1500, "connectSpeed": 9600},
      "meters": [{
        "address": 9, "serial": "2001", "version": "V1.70", "type": 58, "password": 1234,
        "deviceType": "2", "state": "00", "clock": 602535138, "clockRuns": true,
        "runningSeconds": 3600, "passwordRequired": false, "passwordWindowMs": 5000,
        "current": {"t1": 80.5, "totalEnergy": 12.25},
        "hourly": {"count": 720, "startSlot": 100, "t1": [70, 71], "flow": 0.3},
        "daily": {"count": 30, "full": true},
        "events": [{"code": 132, "time": 602515682, "p1": 1, "p2": 2, "p3": 3}, {"code": 2, "ago": 60}],
        "eventStartSlot": 5,
        "faults": {"silent": true, "corruptReplies": 2, "replyAddress": 4,
                   "lateReplies": {"delayMs": 1300, "requests": ["80", "03 84 0C"]}}
      }]})");
    ASSERT_EQ(s.meters.size(), 1u);
    const MeterConfig& m = s.meters[0];
    EXPECT_TRUE(s.realBaud);
    EXPECT_EQ(s.turnaroundMs, 20);
    EXPECT_EQ(s.garbageOnStart.toHex(), "55aa");
    ASSERT_TRUE(s.strayBytes);
    EXPECT_EQ(s.strayBytes->place, StrayBytes::Place::InsideReply);
    EXPECT_EQ(s.strayBytes->count, 2);
    EXPECT_EQ(s.strayBytes->values.toHex(), "00f0");
    EXPECT_EQ(s.strayBytes->offset, 3);
    EXPECT_EQ(s.strayBytes->times, 4);
    EXPECT_DOUBLE_EQ(s.noise.share, 0.25);
    EXPECT_EQ(s.noise.seed, 77u);
    ASSERT_TRUE(s.modem);
    EXPECT_EQ(s.modem->connectSpeed, 9600);
    EXPECT_EQ(m.address, 9);
    EXPECT_DOUBLE_EQ(m.Version(), 1.70);
    EXPECT_EQ(m.deviceTypeChar, '2');
    EXPECT_EQ(m.clock, 602535138u);
    EXPECT_DOUBLE_EQ(m.current.t1, 80.5);
    // Members left out keep the defaults of CurrentReadings.
    EXPECT_DOUBLE_EQ(m.current.t2, CurrentReadings().t2);
    EXPECT_EQ(m.hourly.count, 720);
    // Only two T1 values are given, yet index 3 reads 71: past the end of the list, the last value
    // holds.
    EXPECT_DOUBLE_EQ(m.hourly.t1.At(3), 71);
    // "full": true on the daily archive clears keepEmptySlot.
    EXPECT_FALSE(m.daily.keepEmptySlot);
    ASSERT_EQ(m.events.size(), 2u);
    // An event given by "ago" is timed that many seconds before the meter's clock.
    EXPECT_EQ(m.events[1].time, 602535138u - 60);
    EXPECT_TRUE(m.silent);
    EXPECT_EQ(m.replyAddress, 4);
    EXPECT_EQ(m.lateReplies.delayMs, 1300);
    ASSERT_EQ(m.lateReplies.requests.size(), 2u);
    // Request patterns are hex and may contain spaces.
    EXPECT_EQ(m.lateReplies.requests[1].toHex(), "03840c");
}

TEST(Scenario, ErrorsNameTheMember)
{
    // Each document must fail, and named must appear in the message. The cases cover an unknown
    // key, an address of 201, an empty meter list, bad hex, values out of range and a truncated
    // document, which is reported by its offset.
    const struct {
        const char* json;
        const char* named;
    } cases[] = {
        {R"({"meters": []})", "meters"},
        {R"({"meters": [{"adress": 7}]})", "meters[0].adress"},
        {R"({"meters": [{"address": 201}]})", "meters[0].address"},
        {R"({"meters": [{"hourly": {"t1": "warm"}}]})", "meters[0].hourly.t1"},
        {R"({"meters": [{"events": [{"code": 0}]}]})", "meters[0].events[0].code"},
        {R"({"meters": [{}], "garbageOnStart": "zz"})", "garbageOnStart"},
        {R"({"meters": [{}], )", "offset"},
        {R"({"meters": [{}], "strayBytes": {"place": "middle"}})", "strayBytes.place"},
        {R"({"meters": [{}], "strayBytes": {"count": 0}})", "strayBytes.count"},
        {R"({"meters": [{}], "noise": {"share": 1.5}})", "noise.share"},
        {R"({"meters": [{"faults": {"lateReplies": {"requests": ["80", ""]}}}]})",
         "meters[0].faults.lateReplies.requests[1]"},
        {R"({"meters": [{"faults": {"lateReplies": {"requests": "80"}}}]})", "meters[0].faults.lateReplies.requests"},
    };
    for (const auto& c : cases) {
        try {
            Scenario::FromJson(c.json, "t.json");
            // Reached only when FromJson accepted the document.
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("t.json"), std::string::npos) << e.what();
        }
    }
}

// A value the meter's memory cannot hold is refused with the meter, the field
// and the range, instead of coming back from the line as another number.
TEST(Scenario, ValuesOutOfTheirFieldAreRefused)
{
    // 2^55 * 1e-10 * 0.2388458 is about 860532.68. Type 24 (11000) lacks bit 1, so its limit is
    // about 3602879.7 and the same total loads, as it also does for 1.70.
    const struct {
        const char* meter;
        const char* field;  // nullptr: accepted
        const char* range;
    } cases[] = {
        // 7-byte count of 1e-10, Type bit 1 factor: 0 .. 2^55 * 1e-10 * 0.2388458
        {R"("version": "1.75", "type": 26, "current": {"totalEnergy": 987654.321})", "current.totalEnergy", "0 .. 860532.68"},
        {R"("version": "1.75", "type": 24, "current": {"totalEnergy": 987654.321})", nullptr, nullptr},
        {R"("version": "1.70", "type": 26, "current": {"totalEnergy": 987654.321})", nullptr, nullptr},
        {R"("version": "1.75", "current": {"totalVolume": -1})", "current.totalVolume", "0 .. "},
        {R"("version": "1.75", "hourly": {"t1": [70, 250]})", "hourly T1 250", "-100.000000 .. 227.677500"},
        {R"("version": "1.70", "daily": {"count": 0, "flow": 7300})", "daily flow 7300", "0.000000 .. 7199.98"},
        {R"("version": "1.75", "type": 0, "daily": {"energy": 1800})", "daily energy 1800", "0.000000 .. 1759.21"},
    };
    // Worked limits: 524287 counts of 0.00057220458984375 * 24 reach 7199.98 for old daily flow,
    // and 2^26 - 1 counts of 0.0000262144 reach 1759.21 for new daily energy with type 0. Hourly
    // T1 250 lies above 227.6775.
    for (const auto& c : cases) {
        // Each meter gets serial 2345 and no address, so the message must read meter 2345 at
        // address 7, the default.
        const QByteArray json = QByteArray(R"({"meters": [{"serial": "2345", )") + c.meter + "}]}";
        if (!c.field) {
            EXPECT_NO_THROW(Scenario::FromJson(json, "t.json")) << json.constData();
            continue;
        }
        try {
            Scenario::FromJson(json, "t.json");
            ADD_FAILURE() << json.constData();
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            for (const char* part : {"t.json", "meter 2345 at address 7", c.field, c.range})
                EXPECT_NE(what.find(part), std::string::npos) << part << " in " << what;
        }
    }
}

TEST(Scenario, DefaultLine)
{
    const Scenario s = Scenario::Default();
    ASSERT_EQ(s.meters.size(), 1u);
    const MeterConfig& m = s.meters[0];
    EXPECT_EQ(m.address, 7);
    EXPECT_EQ(m.serial, "1049");
    EXPECT_EQ(m.password, 40617395u);
    EXPECT_EQ(m.typeCode, 26);
    EXPECT_DOUBLE_EQ(m.Version(), 1.75);
    EXPECT_FALSE(m.clock);
    EXPECT_EQ(m.hourly.count, 240);
    EXPECT_FALSE(m.events.empty());
}

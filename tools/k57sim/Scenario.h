// A simulated meter line described as data: the meters with their settings,
// current readings and archives, the line timing, the faults switched on from
// the start and an optional modem in front. Built in code or read from JSON.
#pragma once

#include "StoredRecord.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace k57sim {

// A value for record i: the list is repeated, so one number is a constant.
struct ValuePattern {
    std::vector<double> values{0.0};
    double At(long index) const;
};

// How an archive area is filled when the line starts: `count` records, the
// newest one written for the period before the clock's current one.
struct ArchiveFill {
    int count = 0;
    int startSlot = 0;          // slot of the oldest record written
    bool keepEmptySlot = true;  // false: a full ring with no empty slot
    ValuePattern t1{{70.0}};
    ValuePattern t2{{45.0}};
    ValuePattern flow{{0.5}};
    ValuePattern energy{{0.02}};
};

struct CurrentReadings {
    double voltage = 3.6;
    double temperature = 21.5;  // parameter 40, below 1.75 only
    double t1 = 70.0;
    double t2 = 45.0;
    double volumeFlow = 0.5;
    double massFlow = 0.5;
    double power = 0.012;
    double totalVolume = 1234.5678;
    double totalMass = 1230.125;
    double totalEnergy = 98.7654;  // as the tables show it, after the Type bit 1 factor
};

// Replies that come late, past the computer's time-out: the first request
// matching an entry (its command byte, then the first bytes of its data, in
// `requests`) is answered `delayMs` late, and the entry is used up. Later
// requests, its repetition too, are answered at once.
struct LateReplies {
    int delayMs = 0;
    std::vector<QByteArray> requests;
};

// A reply that passes every check of the line but holds other bytes: body
// byte `offset` of the answer to the first request matching `request` (as in
// LateReplies) is XORed with `mask` before the checksum is made.
struct ForgedReply {
    QByteArray request;
    int offset = 0;
    uint8_t mask = 0;
};

struct MeterConfig {
    int address = 7;
    QString serial = "1049";
    QString versionText = "1.75";
    int typeCode = 26;
    uint32_t password = 40617395;
    char deviceTypeChar = '1';
    QString stateText = "OK";
    std::optional<uint32_t> clock;  // TIME; none: the clock follows the computer's
    bool clockRuns = false;         // a set clock moves on with real time
    uint32_t runningSeconds = 86400u * 100;
    bool passwordRequired = true;
    int passwordWindowMs = 30000;
    CurrentReadings current;
    ArchiveFill hourly;
    ArchiveFill daily;
    std::vector<EventRecord> events;  // written in this order into the event ring
    int eventStartSlot = 0;
    // Faults from the start.
    bool silent = false;
    int corruptReplies = 0;
    std::optional<int> replyAddress;
    LateReplies lateReplies;

    double Version() const;  // the number after any non-digit prefix
    std::string Name() const;  // "meter SERIAL at address N", for messages
    // Every value fits the field the meter's memory holds it in (its width and
    // scaling for this version and type), so the line gives back what was
    // configured; throws std::invalid_argument naming the meter, the field
    // and its range.
    void CheckRanges() const;
};

struct ModemConfig {
    std::vector<QString> numbers;  // numbers that answer
    int connectDelayMs = 1000;
    int connectSpeed = 4800;
};

// Stray bytes on the computer's receive line, put around or into the next
// replies (or ahead of the echo of the next requests).
struct StrayBytes {
    enum class Place { BeforeEcho, BeforeReply, InsideReply, AfterReply };
    Place place = Place::BeforeReply;
    int count = 1;     // bytes each time
    QByteArray values; // taken in turn; empty: random bytes
    int offset = 0;    // InsideReply: before reply byte `offset` (1 .. size - 1); 0: a random place
    int times = 1;     // how many replies (requests for BeforeEcho) get them
};

// A share of the replies disturbed at random: stray bytes, a lost byte or a
// flipped bit, drawn from a seeded generator so that a run can be repeated.
struct RandomNoise {
    double share = 0.0;  // 0 .. 1
    uint32_t seed = 1;
};

// The line served on 127.0.0.1 as a serial-to-Ethernet converter serves it,
// in place of the pseudo-terminal. Most converters give the computer's own
// bytes back only when told to: `echo` false leaves the echo out.
struct NetworkLine {
    int port = 0;  // 0: a free port the system chooses
    bool echo = true;
};

struct Scenario {
    std::vector<MeterConfig> meters;
    std::optional<NetworkLine> tcp;
    bool realBaud = false;
    int turnaroundMs = 0;
    int replyDelayMs = 0;
    QByteArray garbageOnStart;
    std::optional<StrayBytes> strayBytes;
    RandomNoise noise;
    std::optional<ModemConfig> modem;

    Scenario& AddMeter(const MeterConfig& meter);
    // One meter v1.75 at address 7, serial 1049, ten days of records, clock of the computer.
    static Scenario Default();
    // Throws std::runtime_error naming the file or the faulty member.
    static Scenario FromJson(const QByteArray& json, const QString& origin = "scenario");
    static Scenario FromFile(const QString& path);
};

}  // namespace k57sim

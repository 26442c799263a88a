// One simulated K57 meter: its settings, clock, current readings, archive
// memory and password window, answering the five commands of the line.
#pragma once

#include "ArchiveMemory.h"
#include "Frame.h"
#include "Scenario.h"

#include <QByteArray>
#include <array>
#include <chrono>
#include <optional>

namespace k57sim {

struct MeterFaults {
    bool silent = false;
    std::chrono::steady_clock::time_point silentUntil{};
    int corruptReplies = 0;
    std::optional<int> replyAddress;
    LateReplies lateReplies;
    std::vector<ForgedReply> forgedReplies;

    // A forged reply's body for `request` (the entry is used up), or the body as it is.
    QByteArray Forge(const Request& request, QByteArray body);
    // How late the reply to `request` comes; uses up the entry it matches.
    std::chrono::milliseconds LateBy(const Request& request);
};

class SimMeter {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::invalid_argument naming the meter and the value it cannot hold.
    explicit SimMeter(const MeterConfig& config);

    int Address() const { return m_config.address; }
    // The reply body, or nothing when the meter stays silent on this request
    // (unknown command or parameter, memory outside 0..16383, password window closed).
    std::optional<QByteArray> Answer(const Request& request, Clock::time_point now);

    uint32_t ClockTime();  // TIME seconds; records of passed hours are appended first
    void AdvanceClock(uint32_t seconds);
    const ArchiveMemory& Memory();

    MeterFaults faults;

private:
    uint32_t RawClock() const;
    void Fill(ArchiveKind kind, const ArchiveFill& fill, uint32_t clock);
    void AppendPeriod(ArchiveKind kind, uint32_t periodStart);
    void CatchUp();
    std::optional<QByteArray> Parameter(uint8_t number);
    std::optional<QByteArray> ParameterText(uint8_t number) const;
    QByteArray Total(double tableValue, bool energy) const;
    QByteArray TotalText(double tableValue, bool energy) const;

    MeterConfig m_config;
    double m_version;
    CurrentReadings m_current;
    ArchiveMemory m_memory;
    std::array<long, 2> m_produced{0, 0};  // hourly and daily records written so far
    int64_t m_clockOffset = 0;
    Clock::time_point m_createdAt;
    int64_t m_hour = 0;      // clock hour up to which records exist
    int64_t m_workStart = 0;  // TIME at which the running time count began
    Clock::time_point m_passwordUntil{};
};

}  // namespace k57sim

/*
 * Simulates one meter: the constructor checks the config, seeds the hourly and daily archives with
 * records for the periods just before the current clock, and writes the configured events. The
 * clock is the computer's time or a configured start that may keep running, plus an offset that
 * AdvanceClock grows. Each call that reads the archive or answers a request first runs CatchUp,
 * which appends one hourly record for each closed clock hour since m_hour, adds that hour's
 * quantities to the running totals, and appends a daily record when the local date changes. Answer
 * puts every command except the state text, the password and the device type query behind the
 * password window when a password is required. MeterFaults finds and uses up one-shot forged and
 * late replies by request prefix.
 */
#include "SimMeter.h"

#include "ComputerClock.h"
#include "MeterTime.h"
#include "RecordEncoder.h"

#include <QDate>
#include <cmath>
#include <stdexcept>
#include <string>

namespace k57sim {
namespace {

// Lowest byte first; for example Le(0x01020304, 4) gives 04 03 02 01.
QByteArray Le(uint64_t value, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char((value >> (8 * i)) & 0xFF));
    return b;
}

// Fixed-point text, for example Text(12.5, 2) gives "12.50".
QByteArray Text(double value, int decimals) { return QByteArray::number(value, 'f', decimals); }

// Empty when LocalMoment finds no local moment for the TIME value.
std::optional<QDate> LocalDate(uint32_t time)
{
    const auto moment = LocalMoment(time);
    if (!moment)
        return std::nullopt;
    return moment->date();
}

uint32_t Midnight(const QDate& date)
{
    // Falls back to 0 when MeterTime gives nothing for that local midnight.
    return MeterTime(QDateTime(date, QTime(0, 0))).value_or(0);
}

}  // namespace

SimMeter::SimMeter(const MeterConfig& config)
    : m_config(config),
      m_version(config.Version()),
      m_current(config.current),
      m_memory(m_version),
      m_createdAt(Clock::now())
{
    if (config.address < 1 || config.address > 200)
        throw std::invalid_argument("k57sim: " + config.Name() + ": expected a network address 1..200");
    if (m_version <= 0)
        throw std::invalid_argument("k57sim: " + config.Name() + ": version text \"" +
                                    config.versionText.toStdString() + "\" holds no version number");
    if (config.serial.isEmpty() || config.stateText.isEmpty())
        throw std::invalid_argument("k57sim: " + config.Name() + ": serial and state text must not be empty");
    // Runs outside the try below, so whatever it throws passes on without the meter name being
    // added.
    config.CheckRanges();
    try {
        // Read once so that the hour mark, the work start and both fills share the same instant.
        const uint32_t clock = RawClock();
        m_hour = clock / 3600;
        // For example a clock of 1000000 and 3600 running seconds put the start of the count at
        // 996400.
        m_workStart = int64_t(clock) - config.runningSeconds;
        Fill(ArchiveKind::Hourly, config.hourly, clock);
        Fill(ArchiveKind::Daily, config.daily, clock);
        m_memory.Place(ArchiveKind::Events, config.eventStartSlot, true);
        for (const EventRecord& event : config.events) {
            StoredRecord record;
            record.event = event;
            record.periodStart = event.time;
            m_memory.Append(ArchiveKind::Events, EncodeEvent(event), record);
        }
    } catch (const std::invalid_argument& e) {
        // Rethrows with the meter's name in front of the message from Fill or the event writing.
        throw std::invalid_argument(config.Name() + ": " + e.what());
    }
}

uint32_t SimMeter::RawClock() const
{
    // A configured clock replaces the computer's time; with clockRuns it grows by the steady-clock
    // seconds since construction, so changes to the system clock do not move it.
    int64_t base = ComputerTime();
    if (m_config.clock) {
        base = *m_config.clock;
        if (m_config.clockRuns)
            base += std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_createdAt).count();
    }
    // The offset is added to either source and the sum is cut to 32 bits.
    return uint32_t(base + m_clockOffset);
}

void SimMeter::Fill(ArchiveKind kind, const ArchiveFill& fill, uint32_t clock)
{
    m_memory.Place(kind, fill.startSlot, fill.keepEmptySlot);
    if (kind == ArchiveKind::Hourly) {
        // Fills the hours before the current one: with clock hour 1000 and a count of 3, records
        // start at hours 997, 998 and 999; CatchUp writes hour 1000 once it has closed.
        const int64_t hour = clock / 3600;
        for (int i = 0; i < fill.count; ++i)
            AppendPeriod(kind, uint32_t((hour - fill.count + i) * 3600));
        return;
    }
    // One record for each of the count days before today, each at local midnight; 1993-01-01
    // stands in for today when the clock has no local date.
    const QDate today = LocalDate(clock).value_or(QDate(1993, 1, 1));
    for (int i = 0; i < fill.count; ++i)
        AppendPeriod(kind, Midnight(today.addDays(i - fill.count)));
}

void SimMeter::AppendPeriod(ArchiveKind kind, uint32_t periodStart)
{
    const ArchiveFill& fill = kind == ArchiveKind::Hourly ? m_config.hourly : m_config.daily;
    // The post-increment makes the first record of a kind take entry 0 of each configured series,
    // the next entry 1, and so on.
    const long index = m_produced[int(kind)]++;
    const ArchiveValues wanted{fill.t1.At(index), fill.t2.At(index), fill.flow.At(index), fill.energy.At(index)};
    const EncodedRecord encoded = EncodeArchiveRecord(kind, wanted, m_version, m_config.typeCode);
    StoredRecord record;
    record.periodStart = periodStart;
    record.values = encoded.stored;
    m_memory.Append(kind, encoded.bytes, record);
}

void SimMeter::CatchUp()
{
    const int64_t hour = RawClock() / 3600;
    // Each passed hour h closes hour h-1: from m_hour 1000 to hour 1002 the records cover hours
    // 1000 and 1001.
    for (int64_t h = m_hour + 1; h <= hour; ++h) {
        const uint32_t periodStart = uint32_t((h - 1) * 3600);
        AppendPeriod(ArchiveKind::Hourly, periodStart);
        const ArchiveFill& hourly = m_config.hourly;
        // The index of the record just appended, so the totals grow by the same series values that
        // the record holds.
        const long index = m_produced[0] - 1;
        // Volume and mass both grow by the flow series value.
        m_current.totalVolume += hourly.flow.At(index);
        m_current.totalMass += hourly.flow.At(index);
        m_current.totalEnergy += hourly.energy.At(index);
        // A daily record for the day that ended is due when the start of the closed hour and the
        // start of the next hour fall on different local dates.
        const auto before = LocalDate(periodStart);
        const auto after = LocalDate(uint32_t(h * 3600));
        if (before && after && *before != *after)
            AppendPeriod(ArchiveKind::Daily, Midnight(*before));
    }
    m_hour = hour;  // a clock set back produces nothing until it passes the hour again
}

uint32_t SimMeter::ClockTime()
{
    CatchUp();
    return RawClock();
}

void SimMeter::AdvanceClock(uint32_t seconds)
{
    // The seconds are unsigned, so the offset can only move the clock forward.
    m_clockOffset += seconds;
    CatchUp();
}

const ArchiveMemory& SimMeter::Memory()
{
    CatchUp();
    return m_memory;
}

QByteArray MeterFaults::Forge(const Request& request, QByteArray body)
{
    // The key is the command byte followed by the data, and an entry matches when the key begins
    // with its bytes.
    const QByteArray asked = char(request.command) + request.data;
    for (auto it = forgedReplies.begin(); it != forgedReplies.end(); ++it)
        if (asked.startsWith(it->request) && it->offset < body.size()) {
            // XOR flips the bits in the mask of that one byte and leaves the rest of the body
            // unchanged.
            body[it->offset] = char(uint8_t(body[it->offset]) ^ it->mask);
            forgedReplies.erase(it);
            break;
        }
    return body;
}

std::chrono::milliseconds MeterFaults::LateBy(const Request& request)
{
    const QByteArray asked = char(request.command) + request.data;
    auto& entries = lateReplies.requests;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (asked.startsWith(*it)) {
            // Returns at once after erase, so the invalidated iterator is never touched.
            entries.erase(it);
            return std::chrono::milliseconds(lateReplies.delayMs);
        }
    // A zero duration when no entry matches.
    return {};
}

std::optional<QByteArray> SimMeter::Answer(const Request& request, Clock::time_point now)
{
    // Brings totals and archive up to the current hour before any answer.
    CatchUp();
    if (request.command == 0x01)
        return m_config.stateText.toLatin1();
    if (request.command == 0x80) {
        if (request.data.size() != 4)
            return std::nullopt;
        // The four data bytes form the password lowest byte first.
        const uint32_t given = uint32_t(uint8_t(request.data[0])) | uint32_t(uint8_t(request.data[1])) << 8 |
                               uint32_t(uint8_t(request.data[2])) << 16 | uint32_t(uint8_t(request.data[3])) << 24;
        // A password is checked and its window set even on a meter that requires none.
        const bool accepted = given == m_config.password;
        // A refused password also closes a window that was open.
        m_passwordUntil = accepted ? now + std::chrono::milliseconds(m_config.passwordWindowMs) : Clock::time_point{};
        return QByteArray(1, char(accepted ? 0xFF : 0x00));
    }
    // The device type is public: a network scan asks it before the password.
    const bool deviceType = request.command == 0x0C && request.data.size() == 1 && uint8_t(request.data[0]) == 2;
    // A default m_passwordUntil lies at the clock's epoch, so the window counts as closed until a
    // password is accepted.
    if (m_config.passwordRequired && now >= m_passwordUntil && !deviceType)
        return std::nullopt;
    switch (request.command) {
    case 0x03: {
        if (request.data.size() != 3)
            return std::nullopt;
        // A two-byte address lowest byte first and a count byte plus one, so 1 to 256 bytes; data
        // 00 10 FF asks for 256 bytes from address 4096, and a read that would end past MemorySize
        // gets no reply.
        const int address = uint8_t(request.data[0]) | uint8_t(request.data[1]) << 8;
        const int count = uint8_t(request.data[2]) + 1;
        if (address + count > MemorySize)
            return std::nullopt;
        return m_memory.Image().mid(address, count);
    }
    case 0x0C:
        return request.data.size() == 1 ? Parameter(uint8_t(request.data[0])) : std::nullopt;
    case 0x0E:
        return request.data.size() == 1 ? ParameterText(uint8_t(request.data[0])) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> SimMeter::Parameter(uint8_t number)
{
    const bool fresh = IsNewLayout(m_version);
    switch (number) {
    case 1:
        return m_config.versionText.toLatin1();
    case 2:
        return QByteArray(1, m_config.deviceTypeChar);
    case 5:
        // Answer has already caught up, so the raw clock matches the archive.
        return Le(RawClock(), 4);
    case 6: {
        // From 1.75 the meter gives the moment its count began, before that the count itself.
        const int64_t clock = RawClock();
        // Clamped at 0 so that a count begun after the clock time never wraps into a huge unsigned
        // value.
        const int64_t value = fresh ? m_workStart : clock - m_workStart;
        return Le(uint32_t(std::max<int64_t>(0, value)), 4);
    }
    case 7:
        return Total(m_current.totalVolume, false);
    case 8:
        return Total(m_current.totalMass, false);
    case 9:
        return Total(m_current.totalEnergy, true);
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> SimMeter::ParameterText(uint8_t number) const
{
    const bool fresh = IsNewLayout(m_version);
    const CurrentReadings& c = m_current;
    switch (number) {
    case 6:
        // From version 1.2 the type code is given in decimal, before that in uppercase hex: 26
        // gives "26" or "1A".
        return m_version >= 1.2 ? QByteArray::number(m_config.typeCode)
                                : QByteArray::number(m_config.typeCode, 16).toUpper();
    case 17:
        return m_config.serial.toLatin1();
    case 41:
        return Text(c.voltage, 2);
    case 42:
        return Text(c.t1, 2);
    case 43:
        return Text(c.t2, 2);
    case 45:
        return Text(c.volumeFlow, 4);
    case 48:
        return Text(c.massFlow, 4);
    case 50:
        return Text(c.power, 4);
    default:
        break;
    }
    // Parameters the newer firmware no longer has.
    if (fresh)
        return std::nullopt;
    switch (number) {
    case 40:
        return Text(c.temperature, 2);
    case 46:
        return TotalText(c.totalVolume, false);
    case 62:
        return TotalText(c.totalMass, false);
    case 63:
        return TotalText(c.totalEnergy, true);
    default:
        return std::nullopt;
    }
}

// Totals are configured as the tables show them; the meter holds energy before the Type bit 1 factor.
QByteArray SimMeter::Total(double tableValue, bool energy) const
{
    const double value = energy && HasEnergyFactor(m_config.typeCode) ? tableValue / EnergyFactor : tableValue;
    if (IsNewLayout(m_version)) {
        // New layout: a count of 1e-8 units (1e-10 for energy) whose low 24 bits go out in 3 bytes
        // and the rest in 4; 1.5 gives 150000000 = 0x08F0D180, sent as 80 D1 F0 then 08 00 00 00.
        const uint64_t count = uint64_t(std::llround(value / (energy ? 1e-10 : 1e-8)));
        return Le(count & 0xFFFFFF, 3) + Le(uint32_t(count >> 24), 4);
    }
    // Old layout: whole units of 31 (0.4 for energy), rounded down; 100 gives 3.
    const double unit = energy ? 0.4 : 31.0;
    return Le(uint32_t(int32_t(std::floor(value / unit))), 4);
}

QByteArray SimMeter::TotalText(double tableValue, bool energy) const
{
    const double value = energy && HasEnergyFactor(m_config.typeCode) ? tableValue / EnergyFactor : tableValue;
    const double unit = energy ? 0.4 : 31.0;
    // The part below one whole unit that Total leaves out, with 4 decimals: 100 gives 100 - 93 =
    // 7, sent as "7.0000".
    return Text(value - std::floor(value / unit) * unit, 4);
}

}  // namespace k57sim

/*
 * Forwards every control and query of the line to a LineService it owns, each one through that
 * service's Control call with a lambda that acts on the service, its noise source or one of its
 * meters. Control hands back the lambda's result, so readings such as Log, Clock or Records come
 * back through the same call. Faults for one meter are written into that meter's MeterFaults,
 * while line-wide settings go to the service itself. Start and Stop pass straight through, and the
 * destructor stops the service before the unique_ptr frees it.
 */
#include "SimLine.h"

#include "LineService.h"

namespace k57sim {

SimLine::SimLine(Scenario scenario) : m_service(std::make_unique<LineService>(scenario)) {}

// Runs Stop even when the caller has already stopped the line, so Stop can run twice on one
// service.
SimLine::~SimLine() { Stop(); }

QString SimLine::Start() { return m_service->Start(); }

void SimLine::Stop() { m_service->Stop(); }

QString SimLine::SlavePath() const { return m_service->SlavePath(); }

void SimLine::SetSilent(int address, bool silent)
{
    // Clearing silentUntil drops any timed silence set earlier, so only the flag decides from here
    // on.
    m_service->Control([&](LineService& s) {
        s.Meter(address).faults.silent = silent;
        s.Meter(address).faults.silentUntil = {};
    });
}

void SimLine::SetSilentFor(int address, int milliseconds)
{
    m_service->Control([&](LineService& s) {
        // Leaves the silent flag as it is and sets a deadline on the steady clock, for example 500
        // ms from the moment of the call.
        s.Meter(address).faults.silentUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    });
}

void SimLine::CorruptNextReplies(int address, int count)
{
    // Replaces any count still pending rather than adding to it.
    m_service->Control([&](LineService& s) { s.Meter(address).faults.corruptReplies = count; });
}

void SimLine::SetReplyDelay(int milliseconds)
{
    m_service->Control([&](LineService& s) { s.SetReplyDelay(milliseconds); });
}

void SimLine::SetLateReplies(int address, const LateReplies& late)
{
    m_service->Control([&](LineService& s) { s.Meter(address).faults.lateReplies = late; });
}

void SimLine::ForgeReply(int address, const ForgedReply& forged)
{
    m_service->Control([&](LineService& s) { s.Meter(address).faults.forgedReplies.push_back(forged); });
}

void SimLine::SendGarbage(const QByteArray& bytes)
{
    m_service->Control([&](LineService& s) { s.SendGarbage(bytes); });
}

void SimLine::SetReplyAddress(int address, int shownAddress)
{
    m_service->Control([&](LineService& s) {
        SimMeter& meter = s.Meter(address);
        // Naming the meter's own address stores nullopt, so replies carry the real address; any
        // other number is kept as the address the replies show.
        meter.faults.replyAddress = shownAddress == address ? std::nullopt : std::optional<int>(shownAddress);
    });
}

void SimLine::SetPacing(bool realBaud)
{
    m_service->Control([&](LineService& s) { s.SetPacing(realBaud); });
}

void SimLine::SetTurnaround(int milliseconds)
{
    m_service->Control([&](LineService& s) { s.SetTurnaround(milliseconds); });
}

void SimLine::AdvanceClock(int address, uint32_t seconds)
{
    m_service->Control([&](LineService& s) { s.Meter(address).AdvanceClock(seconds); });
}

void SimLine::DropCarrier()
{
    m_service->Control([&](LineService& s) { s.DropCarrier(); });
}

void SimLine::DropConnection()
{
    m_service->Control([](LineService& s) { s.DropConnection(); });
}

void SimLine::SetStrayBytes(const StrayBytes& stray)
{
    m_service->Control([&](LineService& s) { s.Noise().SetStrayBytes(stray); });
}

void SimLine::SetNoise(const RandomNoise& noise)
{
    m_service->Control([&](LineService& s) { s.Noise().SetRandom(noise); });
}

int SimLine::Disturbances() const
{
    return m_service->Control([](LineService& s) { return s.Noise().Disturbances(); });
}

std::vector<Exchange> SimLine::Log() const
{
    return m_service->Control([](LineService& s) { return s.Log(); });
}

void SimLine::ClearLog()
{
    m_service->Control([](LineService& s) { s.ClearLog(); });
}

QByteArray SimLine::MemoryImage(int address) const
{
    // Memory() catches up the archive first, so the image also holds the records of hours that
    // passed since the last call.
    return m_service->Control([&](LineService& s) { return s.Meter(address).Memory().Image(); });
}

uint32_t SimLine::Clock(int address) const
{
    // ClockTime appends the records of passed hours before it reads the time.
    return m_service->Control([&](LineService& s) { return s.Meter(address).ClockTime(); });
}

std::vector<StoredRecord> SimLine::Records(int address, ArchiveKind kind) const
{
    return m_service->Control([&](LineService& s) { return s.Meter(address).Memory().Records(kind); });
}

bool SimLine::ModemConnected() const
{
    return m_service->Control([](LineService& s) { return s.ModemConnected(); });
}

}  // namespace k57sim

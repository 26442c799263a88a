#include "LineService.h"

#include "Frame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace k57sim {
namespace {

// 4800 baud, 8 data bits, even parity, 2 stop bits: 12 bit times per byte.
constexpr auto ByteTime = std::chrono::microseconds(12'000'000 / 4800);

}  // namespace

LineService::LineService(const Scenario& scenario)
    : m_garbageOnStart(scenario.garbageOnStart),
      m_realBaud(scenario.realBaud),
      m_turnaroundMs(scenario.turnaroundMs),
      m_replyDelayMs(scenario.replyDelayMs)
{
    std::set<int> addresses;
    for (const MeterConfig& config : scenario.meters) {
        if (!addresses.insert(config.address).second)
            throw std::invalid_argument("k57sim: two meters at address " + std::to_string(config.address));
        auto meter = std::make_unique<SimMeter>(config);
        meter->faults.silent = config.silent;
        meter->faults.corruptReplies = config.corruptReplies;
        meter->faults.replyAddress = config.replyAddress;
        m_meters.push_back(std::move(meter));
    }
    if (scenario.modem)
        m_modem.emplace(*scenario.modem);
    if (scenario.strayBytes)
        m_noise.SetStrayBytes(*scenario.strayBytes);
    m_noise.SetRandom(scenario.noise);
}

LineService::~LineService() { Stop(); }

QString LineService::Start()
{
    std::lock_guard lock(m_mutex);
    if (m_pty)
        return m_pty->SlavePath();
    m_pty = std::make_unique<PtyPair>();
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        m_pty.reset();
        throw std::runtime_error(std::string("k57sim: pipe2: ") + std::strerror(errno));
    }
    m_startedAt = Clock::now();
    m_stop = false;
    if (!m_garbageOnStart.isEmpty())
        Transmit(m_garbageOnStart, m_startedAt);
    m_thread = std::thread([this] { Run(); });
    return m_pty->SlavePath();
}

void LineService::Stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    Wake();
    m_thread.join();
    std::lock_guard lock(m_mutex);
    close(m_wake[0]);
    close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
    m_pty.reset();
}

QString LineService::SlavePath() const
{
    std::lock_guard lock(m_mutex);
    return m_pty ? m_pty->SlavePath() : QString();
}

void LineService::Wake()
{
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(m_wake[1], &byte, 1);
    }
}

SimMeter& LineService::Meter(int address)
{
    for (const auto& meter : m_meters)
        if (meter->Address() == address)
            return *meter;
    throw std::out_of_range("k57sim: no meter at address " + std::to_string(address));
}

void LineService::SendGarbage(const QByteArray& bytes) { Transmit(bytes, Clock::now()); }

void LineService::DropCarrier()
{
    if (!m_modem)
        return;
    if (const auto result = m_modem->DropCarrier())
        Transmit(HayesModem::Result(*result), Clock::now());
}

void LineService::Run()
{
    try {
        Serve();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "k57sim: line stopped: %s\n", e.what());
    }
}

void LineService::Serve()
{
    const int master = m_pty->Master();
    while (!m_stop) {
        timespec wait{1, 0};
        {
            std::lock_guard lock(m_mutex);
            if (const auto deadline = NextDeadline()) {
                const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                wait = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
            }
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("ppoll: ") + std::strerror(errno));
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        QByteArray input;
        if (fds[0].revents & POLLIN) {
            char buffer[512];
            ssize_t n;
            while ((n = read(master, buffer, sizeof buffer)) > 0)
                input.append(buffer, int(n));
        }
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        if (!input.isEmpty())
            OnComputerBytes(input, now);
        Timers(now);
        Flush(now);
    }
}

void LineService::OnComputerBytes(const QByteArray& bytes, Clock::time_point now)
{
    if (m_modem && !m_modem->Connected()) {
        const HayesModem::CommandOutput out = m_modem->Type(bytes, now);
        for (const QByteArray& line : out.lines)
            Record(Exchange::FromComputer, line, now);
        if (!out.echo.isEmpty())
            Transmit(out.echo, now);
        for (const QByteArray& result : out.results)
            Transmit(HayesModem::Result(result), now);
        return;
    }
    // A two-wire line: the computer hears its own transmission first.
    if (m_assembler.Idle(now))
        if (const QByteArray stray = m_noise.BeforeEcho(); !stray.isEmpty())
            Transmit(stray, now);
    Transmit(bytes, now);
    for (const QByteArray& frame : m_assembler.Feed(bytes, now)) {
        Record(Exchange::FromComputer, frame, now);
        OnFrame(frame, now);
    }
}

void LineService::OnFrame(const QByteArray& frame, Clock::time_point now)
{
    const auto request = ParseRequest(frame);
    if (!request)
        return;  // a meter does not answer a frame with a bad checksum
    SimMeter* meter = nullptr;
    for (const auto& m : m_meters)
        if (m->Address() == request->destination)
            meter = m.get();
    if (!meter)
        return;
    MeterFaults& faults = meter->faults;
    if (faults.silent || now < faults.silentUntil)
        return;
    const auto body = meter->Answer(*request, now);
    if (!body)
        return;
    QByteArray reply = BuildReply(request->source, uint8_t(faults.replyAddress.value_or(meter->Address())), *body);
    if (faults.corruptReplies > 0) {
        --faults.corruptReplies;
        reply = CorruptChecksum(reply);
    }
    reply = m_noise.Reply(reply);
    Transmit(reply, IdleAt(now) + std::chrono::milliseconds(m_turnaroundMs + m_replyDelayMs));
}

// When the line will have sent everything already due.
LineService::Clock::time_point LineService::IdleAt(Clock::time_point now) const
{
    if (!m_realBaud)
        return now;
    auto at = std::max(now, m_lineFreeAt);
    for (const Chunk& chunk : m_queue)
        if (chunk.notBefore <= now)
            at += ByteTime * (chunk.bytes.size() - chunk.written);
    return at;
}

void LineService::Transmit(const QByteArray& bytes, Clock::time_point notBefore)
{
    auto it = m_queue.begin();
    if (it != m_queue.end() && it->written > 0)
        ++it;  // a chunk half sent stays first
    while (it != m_queue.end() && it->notBefore <= notBefore)
        ++it;
    m_queue.insert(it, Chunk{bytes, notBefore});
}

void LineService::Flush(Clock::time_point now)
{
    const int master = m_pty->Master();
    while (!m_queue.empty()) {
        Chunk& chunk = m_queue.front();
        if (chunk.notBefore > now || (m_realBaud && now < m_lineFreeAt))
            return;
        const int count = m_realBaud ? 1 : int(chunk.bytes.size()) - chunk.written;
        const ssize_t n = write(master, chunk.bytes.constData() + chunk.written, size_t(count));
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error(std::string("write to the pty master: ") + std::strerror(errno));
        if (n <= 0) {
            // The client's receive buffer is full (or nobody reads): the line's bytes are lost.
            m_queue.pop_front();
            continue;
        }
        chunk.written += int(n);
        if (m_realBaud)
            m_lineFreeAt = std::max(now, m_lineFreeAt) + ByteTime * n;
        if (chunk.written == chunk.bytes.size()) {
            Record(Exchange::ToComputer, chunk.bytes, Clock::now());
            m_queue.pop_front();
        }
    }
}

void LineService::Timers(Clock::time_point now)
{
    const QByteArray dropped = m_assembler.DropStale(now);
    if (!dropped.isEmpty())
        Record(Exchange::FromComputer, dropped, now);
    if (m_modem)
        if (const auto result = m_modem->FinishDial(now))
            Transmit(HayesModem::Result(*result), now);
}

std::optional<LineService::Clock::time_point> LineService::NextDeadline() const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&](std::optional<Clock::time_point> t) {
        if (t && (!next || *t < *next))
            next = t;
    };
    if (!m_queue.empty())
        consider(m_realBaud ? std::max(m_queue.front().notBefore, m_lineFreeAt) : m_queue.front().notBefore);
    consider(m_assembler.StaleAt());
    if (m_modem)
        consider(m_modem->DialDue());
    return next;
}

void LineService::Record(Exchange::Direction direction, const QByteArray& bytes, Clock::time_point at)
{
    m_log.push_back({direction, bytes,
                     std::chrono::duration_cast<std::chrono::microseconds>(at - m_startedAt).count()});
}

}  // namespace k57sim

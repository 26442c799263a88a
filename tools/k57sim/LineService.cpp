#include "LineService.h"

#include "Frame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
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
      m_replyDelayMs(scenario.replyDelayMs),
      m_network(scenario.tcp)
{
    std::set<int> addresses;
    for (const MeterConfig& config : scenario.meters) {
        if (!addresses.insert(config.address).second)
            throw std::invalid_argument("k57sim: two meters at address " + std::to_string(config.address));
        auto meter = std::make_unique<SimMeter>(config);
        meter->faults.silent = config.silent;
        meter->faults.corruptReplies = config.corruptReplies;
        meter->faults.replyAddress = config.replyAddress;
        meter->faults.lateReplies = config.lateReplies;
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
    std::unique_lock lock(m_mutex);
    if (m_pty || m_listener) {
        lock.unlock();
        return SlavePath();
    }
    if (m_network)
        m_listener = std::make_unique<TcpListener>(m_network->port);
    else
        m_pty = std::make_unique<PtyPair>(m_modem.has_value());
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        m_pty.reset();
        m_listener.reset();
        throw std::runtime_error(std::string("k57sim: pipe2: ") + std::strerror(errno));
    }
    m_startedAt = Clock::now();
    m_stop = false;
    if (!m_garbageOnStart.isEmpty())
        Transmit(m_garbageOnStart, m_startedAt);
    m_thread = std::thread([this] { Run(); });
    lock.unlock();
    return SlavePath();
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
    Disconnect();
    m_pty.reset();
    m_listener.reset();
}

QString LineService::SlavePath() const
{
    std::lock_guard lock(m_mutex);
    if (m_listener)
        return QStringLiteral("tcp://127.0.0.1:%1%2").arg(m_listener->Port()).arg(m_network->echo ? "" : "?echo=0");
    return m_pty ? m_pty->SlavePath() : QString();
}

int LineService::ComputerSide() const { return m_pty ? m_pty->Master() : m_client; }

void LineService::Disconnect()
{
    if (m_client >= 0)
        close(m_client);
    m_client = -1;
    // What the line still had for the computer goes with the connection.
    m_queue.clear();
}

QByteArray LineService::ReadComputer(int fd)
{
    QByteArray input;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        input.append(buffer, int(n));
    // A network computer that hung up (end of stream or a reset) is gone; a
    // pty never is, the simulator holds a slave open.
    if (!m_pty && (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)))
        Disconnect();
    return input;
}

ssize_t LineService::WriteComputer(int fd, const char* bytes, size_t count)
{
    if (m_pty)
        return write(fd, bytes, count);
    const ssize_t n = send(fd, bytes, count, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        Disconnect();
        errno = EAGAIN;  // the bytes are lost, as on a line nobody listens to
    }
    return n;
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

void LineService::ClientHungUp()
{
    // A modem hangs up when the computer drops DTR, which closing the port does.
    if (m_modem)
        m_modem->HangUp();
    m_queue.clear();  // nobody listens to what was still under way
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
    while (!m_stop) {
        timespec wait{1, 0};
        int computer;
        {
            std::lock_guard lock(m_mutex);
            if (m_dropConnection) {
                m_dropConnection = false;
                Disconnect();
            }
            computer = ComputerSide();
            if (const auto deadline = NextDeadline()) {
                const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                wait = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
            }
        }
        pollfd fds[4] = {{m_wake[0], POLLIN, 0}, {computer, POLLIN, 0},
                         {m_listener ? m_listener->Descriptor() : -1, POLLIN, 0},
                         {m_pty ? m_pty->ClosedByClient() : -1, POLLIN, 0}};
        if (ppoll(fds, 4, &wait, nullptr) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("ppoll: ") + std::strerror(errno));
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        std::lock_guard lock(m_mutex);
        // Before any input: bytes of the client's next opening belong after the hang-up.
        if ((fds[3].revents & POLLIN) && m_pty->TakeClientCloses())
            ClientHungUp();
        QByteArray input;
        // A pty master never hangs up (a slave stays open); a socket's hang-up is read as its end.
        const short readable = m_pty ? POLLIN : POLLIN | POLLHUP | POLLERR;
        if (computer >= 0 && computer == ComputerSide() && (fds[1].revents & readable))
            input = ReadComputer(computer);
        if (fds[2].revents & POLLIN) {
            // A converter serves one computer: a new connection replaces the one before.
            if (const int client = m_listener->Accept(); client >= 0) {
                Disconnect();
                m_client = client;
            }
        }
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
    // A two-wire line: the computer hears its own transmission first, unless
    // the converter in between keeps it back.
    if (m_assembler.Idle(now))
        if (const QByteArray stray = m_noise.BeforeEcho(); !stray.isEmpty())
            Transmit(stray, now);
    if (!m_network || m_network->echo)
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
    QByteArray reply = BuildReply(request->source, uint8_t(faults.replyAddress.value_or(meter->Address())),
                                  faults.Forge(*request, *body));
    if (faults.corruptReplies > 0) {
        --faults.corruptReplies;
        reply = CorruptChecksum(reply);
    }
    reply = m_noise.Reply(reply);
    Transmit(reply, IdleAt(now) + std::chrono::milliseconds(m_turnaroundMs + m_replyDelayMs) + faults.LateBy(*request));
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
    const int computer = ComputerSide();
    while (!m_queue.empty()) {
        Chunk& chunk = m_queue.front();
        // At line speed byte k of a run of bytes is due at its start + k byte
        // times, whenever the one before was written: a late wake-up must not
        // delay every byte after it.
        const Clock::time_point due = m_realBaud ? std::max(chunk.notBefore, m_lineFreeAt) : chunk.notBefore;
        if (due > now)
            return;
        const int count = m_realBaud ? 1 : int(chunk.bytes.size()) - chunk.written;
        const ssize_t n = computer < 0 ? 0 : WriteComputer(computer, chunk.bytes.constData() + chunk.written, size_t(count));
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error(std::string("write to the pty master: ") + std::strerror(errno));
        if (ComputerSide() != computer)
            return;  // the computer hung up: the queue went with it
        if (n <= 0) {
            // The client's receive buffer is full (or nobody reads): the line's bytes are lost.
            m_queue.pop_front();
            continue;
        }
        chunk.written += int(n);
        if (m_realBaud)
            m_lineFreeAt = due + ByteTime * n;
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

// Exchange time of the link against k57sim at real 4800-baud pacing, as a
// ratio to the line-time bound: (request + reply bytes) at 12 bits each
// (start, 8 data, parity, 2 stop) plus the meter's turnaround. The echo shares
// the line time of the request. And exchanges over the TCP loopback (with and
// without the echo) against the same over a pty, both without pacing, as a
// ratio. Printed, not asserted.
#include "LinkFrame.h"
#include "SimLine.h"
#include "TVgNetCommunication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

constexpr int kTurnaroundMs = 10;
constexpr double kByteMs = 12.0 * 1000.0 / 4800.0;

struct Replies {
    QEventLoop* loop = nullptr;
    int size = 0;
    int errors = 0;
    void Receiver(uint8_t*, int replySize)
    {
        size = replySize;
        loop->quit();
    }
    void Error(int)
    {
        ++errors;
        loop->quit();
    }
};

// One meter at real baud; replies arrive through OnReceiver.
class BenchLine {
public:
    explicit BenchLine(int delay, std::optional<k57sim::NetworkLine> network = std::nullopt, bool realBaud = true)
    {
        k57sim::Scenario scenario = k57sim::Scenario::Default();
        scenario.meters[0].passwordRequired = false;
        scenario.realBaud = realBaud;
        scenario.turnaroundMs = realBaud ? kTurnaroundMs : 0;
        scenario.tcp = network;
        m_line = std::make_unique<k57sim::SimLine>(scenario);
        const QString path = m_line->Start();
        m_link.SetWorkType(tcK57);
        m_link.SetNetSlaveAddress(7);
        m_link.SetDelay(delay);
        m_link.SetTimeOut(1000);
        m_link.OnReceiver = { &m_replies, &Replies::Receiver };
        m_link.OnError = { &m_replies, &Replies::Error };
        if (!m_link.Open(path))
            throw std::runtime_error(m_link.GetLastError().toStdString());
    }

    // Sends the request now in FrameBuffer; returns the milliseconds to its reply and its bound.
    std::pair<double, double> Exchange(int length)
    {
        QEventLoop loop;
        m_replies.loop = &loop;
        m_replies.size = 0;
        QElapsedTimer clock;
        clock.start();
        m_link.ExternalTransfer(length);
        loop.exec();
        const double elapsed = clock.nsecsElapsed() / 1e6;
        if (m_replies.size == 0)
            throw std::runtime_error("no reply from the simulated meter");
        return { elapsed, (length + m_replies.size) * kByteMs + kTurnaroundMs };
    }

    TVgNetCommunication& Link() { return m_link; }

private:
    std::unique_ptr<k57sim::SimLine> m_line;
    TVgNetCommunication m_link;
    Replies m_replies;
};

void Run(benchmark::State& state, uint8_t command, std::initializer_list<uint8_t> data)
{
    BenchLine line(int(state.range(0)));
    double elapsed = 0;
    double bound = 0;
    for (auto _ : state) {
        const int length = LinkFrame::BuildRequest(line.Link().FrameBuffer, 7, 240, command, data);
        const auto [ms, boundMs] = line.Exchange(length);
        state.SetIterationTime(ms / 1000.0);
        elapsed += ms;
        bound += boundMs;
    }
    state.counters["ratio"] = elapsed / bound;
    state.counters["bound_ms"] = bound / double(state.iterations());
}

void StateQuery(benchmark::State& state)
{
    Run(state, 0x01, {});
}

void MemoryRead10(benchmark::State& state)
{
    Run(state, 0x03, { 0x00, 0x01, 9 });
}

// Milliseconds per memory read of 10 bytes, burst sending, line pacing off.
double UnpacedExchangeMs(std::optional<k57sim::NetworkLine> network, int exchanges)
{
    BenchLine line(30, network, false);
    double total = 0;
    for (int i = 0; i < exchanges + 5; ++i) {
        const int length = LinkFrame::BuildRequest(line.Link().FrameBuffer, 7, 240, 0x03, { 0x00, 0x01, 9 });
        const double ms = line.Exchange(length).first;
        if (i >= 5)  // the first exchanges warm up (and, over TCP, wait for the connection)
            total += ms;
    }
    return total / exchanges;
}

void TcpAgainstPty(benchmark::State& state)
{
    const std::optional<k57sim::NetworkLine> network = k57sim::NetworkLine{ 0, state.range(0) != 0 };
    constexpr int kExchanges = 300;
    double tcp = 0;
    double pty = 0;
    for (auto _ : state) {
        pty = UnpacedExchangeMs(std::nullopt, kExchanges);
        tcp = UnpacedExchangeMs(network, kExchanges);
        state.SetIterationTime((pty + tcp) * kExchanges / 1000.0);
    }
    state.counters["pty_ms"] = pty;
    state.counters["tcp_ms"] = tcp;
    state.counters["ratio"] = tcp / pty;
}

BENCHMARK(TcpAgainstPty)->ArgName("Echo")->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StateQuery)->ArgName("Delay")->Arg(0)->Arg(30)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryRead10)->ArgName("Delay")->Arg(0)->Arg(30)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

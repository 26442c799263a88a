// The serving side of SimLine: the pty (or the network end), the service thread, the meters, the
// modem, the transmit queue with its pacing, and the exchange log. One mutex
// guards everything the thread and the controls share.
#pragma once

#include "FrameAssembler.h"
#include "HayesModem.h"
#include "LineNoise.h"
#include "PtyPair.h"
#include "TcpListener.h"
#include "SimLine.h"
#include "SimMeter.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace k57sim {

class LineService {
public:
    using Clock = std::chrono::steady_clock;

    explicit LineService(const Scenario& scenario);  // throws std::invalid_argument
    ~LineService();

    QString Start();
    void Stop();
    QString SlavePath() const;  // the pty's path, or the network line's tcp://127.0.0.1:PORT[?echo=0]

    // Runs `change` under the lock and wakes the service thread.
    template <typename F>
    auto Control(F change)
    {
        struct Waker {
            LineService* self;
            ~Waker() { self->Wake(); }
        } waker{this};
        std::lock_guard lock(m_mutex);
        return change(*this);
    }

    SimMeter& Meter(int address);  // throws std::out_of_range; call under Control
    void SendGarbage(const QByteArray& bytes);
    void DropCarrier();
    // The network end closes the computer's connection (at the service
    // thread's next turn); the next connection is taken as before.
    void DropConnection() { m_dropConnection = true; }
    void SetPacing(bool realBaud) { m_realBaud = realBaud; }
    void SetTurnaround(int ms) { m_turnaroundMs = ms; }
    void SetReplyDelay(int ms) { m_replyDelayMs = ms; }
    LineNoise& Noise() { return m_noise; }
    bool ModemConnected() const { return m_modem && m_modem->Connected(); }
    std::vector<Exchange> Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }

private:
    struct Chunk {
        QByteArray bytes;
        Clock::time_point notBefore;
        int written = 0;
    };

    void Run();
    void Serve();
    void Wake();
    void OnComputerBytes(const QByteArray& bytes, Clock::time_point now);
    void OnFrame(const QByteArray& frame, Clock::time_point now);
    void Transmit(const QByteArray& bytes, Clock::time_point notBefore);
    Clock::time_point IdleAt(Clock::time_point now) const;
    void Flush(Clock::time_point now);
    void Timers(Clock::time_point now);
    std::optional<Clock::time_point> NextDeadline() const;
    void Record(Exchange::Direction direction, const QByteArray& bytes, Clock::time_point at);
    int ComputerSide() const;  // the pty master, the connected computer, or -1
    QByteArray ReadComputer(int fd);
    ssize_t WriteComputer(int fd, const char* bytes, size_t count);
    void Disconnect();
    void ClientHungUp();

    std::vector<std::unique_ptr<SimMeter>> m_meters;
    std::optional<HayesModem> m_modem;
    FrameAssembler m_assembler;
    LineNoise m_noise;
    QByteArray m_garbageOnStart;
    bool m_realBaud = false;
    int m_turnaroundMs = 0;
    int m_replyDelayMs = 0;
    std::deque<Chunk> m_queue;  // ordered by notBefore
    Clock::time_point m_lineFreeAt{};
    std::vector<Exchange> m_log;
    Clock::time_point m_startedAt{};

    mutable std::mutex m_mutex;
    std::unique_ptr<PtyPair> m_pty;
    std::optional<NetworkLine> m_network;
    std::unique_ptr<TcpListener> m_listener;
    int m_client = -1;
    bool m_dropConnection = false;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace k57sim

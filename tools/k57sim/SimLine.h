// A K57 meter line on a pseudo-terminal (or, with a scenario's `tcp`, on a
// TCP port of 127.0.0.1): the computer's bytes are echoed, the
// addressed meter answers, an optional modem sits in front. Serves on its own
// thread; every control is thread-safe and takes effect at once.
#pragma once

#include "Scenario.h"
#include "StoredRecord.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace k57sim {

struct Exchange {
    enum Direction { FromComputer, ToComputer } direction;
    QByteArray bytes;
    qint64 microseconds;  // since Start
};

class LineService;

class SimLine {
public:
    explicit SimLine(Scenario scenario);
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    QString Start();  // returns the slave path or tcp://127.0.0.1:PORT[?echo=0]; throws std::runtime_error
    void Stop();
    QString SlavePath() const;

    void SetSilent(int address, bool silent);
    void SetSilentFor(int address, int milliseconds);
    void CorruptNextReplies(int address, int count);
    void SetReplyDelay(int milliseconds);
    // The first requests matching `late.requests` are answered late (see LateReplies).
    void SetLateReplies(int address, const LateReplies& late);
    // The answer to the first request matching `forged.request` holds other bytes under a right checksum.
    void ForgeReply(int address, const ForgedReply& forged);
    void SendGarbage(const QByteArray& bytes);
    void SetReplyAddress(int address, int shownAddress);
    void SetPacing(bool realBaud);
    void SetTurnaround(int milliseconds);
    void AdvanceClock(int address, uint32_t seconds);
    void DropCarrier();
    void DropConnection();  // a network line closes the computer's connection
    // Noise on the computer's receive line (see LineNoise).
    void SetStrayBytes(const StrayBytes& stray);
    void SetNoise(const RandomNoise& noise);
    int Disturbances() const;

    std::vector<Exchange> Log() const;
    void ClearLog();

    // Inspection of a meter (throws std::out_of_range for an unknown address).
    QByteArray MemoryImage(int address) const;  // 16384 bytes
    uint32_t Clock(int address) const;
    std::vector<StoredRecord> Records(int address, ArchiveKind kind) const;  // oldest first
    bool ModemConnected() const;

private:
    std::unique_ptr<LineService> m_service;
};

}  // namespace k57sim

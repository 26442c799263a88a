// TVgNetCommunication: the meter-line link. It owns one port (a serial device
// or a network line to a serial-to-Ethernet converter) and runs
// request/reply exchanges with meters: sends a request (paced or in a burst),
// strips the echo, collects and checks the reply, waits with a time-out,
// repeats on request and hands replies on through events. A raw mode talks to
// a Hayes modem on the same port. The poller and the plug-in drive one
// instance; everything runs on the main thread.
#pragma once

#include "LinkExport.h"
#include "LinkFrame.h"
#include "ModemLineBuffer.h"
#include "LinkPort.h"
#include "TVgEvent.h"

#include <QObject>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>

class LinkLease;

enum TypeConnect : uint8_t { tcK57 = 0, tcR38 = 1, IrDA = 2, tcModemCommand = 3 };

enum TBreakStatus { brClear = 0, brSet = 1 };

class VGLINK_EXPORT TVgNetCommunication : public QObject {
    Q_OBJECT
public:
    explicit TVgNetCommunication(QObject* owner = nullptr);
    ~TVgNetCommunication() override;

    // Request area 0..254, reply area 255..554.
    uint8_t FrameBuffer[LinkFrame::kBufferSize] = {};

    // Events; an unassigned event is skipped. Owners install their handlers
    // through a LinkLease, which puts the previous ones back when it ends.
    TVgEvent<void(int Namber)> OnError;
    TVgEvent<void(int Namber)> OnRepetition;
    TVgEvent<void(bool Set)> OnSetPassword;
    TVgEvent<void(const char* Text)> OnCondition;
    TVgEvent<void(char Type)> OnDeviceType;
    TVgEvent<void(const char* Text)> OnSerialNumber;
    TVgEvent<void(uint8_t* Buf, int Size)> OnReceiver;
    TVgEvent<void(const char* Buf, int Size)> OnExternalModemCommand;
    TVgEvent<void(QObject* Sender)> OnExternalModemConnect;
    TVgEvent<void(QObject* Sender)> OnExternalModemDisconnect;

    // Properties.
    bool GetOpened() const { return m_port.IsOpen(); }
    bool GetModem() const { return m_modem; }
    void SetModem(bool modem) { m_modem = modem; }
    uint8_t GetNetMasterAddress() const { return m_netMasterAddress; }
    void SetNetMasterAddress(uint8_t address) { m_netMasterAddress = address; }
    uint8_t GetNetSlaveAddress() const { return m_netSlaveAddress; }
    void SetNetSlaveAddress(uint8_t address) { m_netSlaveAddress = address; }
    bool GetRepetition() const { return m_repetition; }
    void SetRepetition(bool repetition) { m_repetition = repetition; }
    uint32_t GetPassword() const { return m_password; }
    void SetPassword(uint32_t password) { m_password = password; }
    int32_t GetTimeOut() const { return m_timeoutTimer.interval(); }
    void SetTimeOut(int32_t milliseconds) { m_timeoutTimer.setInterval(milliseconds); }
    int32_t GetDelay() const { return m_delay; }
    void SetDelay(int32_t delay) { m_delay = delay; }
    TypeConnect GetWorkType() const { return m_workType; }
    void SetWorkType(TypeConnect workType);

    // Port: COMn, a device path, tcp://host:port, or a name mapped in section
    // "Ports" of the settings file. A network line connects in the background:
    // a connection refused or lost later is an OnError like a vanished device. An empty name reopens the current one. A port that cannot
    // be opened gives false and GetLastError() says why.
    bool Open(const QString& portName);
    // Opens over a channel the caller made (a line in a test); the port owns it.
    bool Open(LinkChannel* channel);
    void Close();  // the port closes at the next 1 ms tick

    void ExternalTransfer(int32_t length);  // request already in FrameBuffer
    void SetPassword();
    void Condition();
    void DeviceType();
    void SerialNumber();

    void ToStop(bool stop) { m_stop = stop; }
    // Ends the exchange in progress without an event: nothing more is sent
    // for it and no reply to it is delivered. The next request is unaffected
    // (a stop flag left for this exchange is cleared).
    void Abandon();
    void SetAccess(bool access) { m_access = access; }
    bool GetAccess() const { return m_access; }

    void ModemReceiver(const char* text, int length);
    void ToggleDTR(TBreakStatus status);
    void ToggleRTS(TBreakStatus status);
    void ToggleBreak(TBreakStatus status);
    void Begin_Update();
    bool End_Update();

    static uint16_t CCITT_CRC16(const uint8_t* data, int32_t length, uint16_t initial)
    {
        return LinkFrame::Crc16(data, length, initial);
    }

    // Settings file whose section "Ports" maps port names to devices.
    void SetSettingsFile(const QString& fileName) { m_port.SetSettingsFile(fileName); }
    // The last failure of the port or of a request: what failed and what was expected.
    const QString& GetLastError() const { return m_lastError; }

    // The noise the line has shown since the link was made: replies
    // delivered, requests sent again (after a time-out or a corrupted reply)
    // and replies that failed their checksum. Never reset; a reader takes differences.
    struct Counters {
        quint64 exchanges = 0;
        quint64 repetitions = 0;
        quint64 checksumFailures = 0;
    };
    const Counters& LineCounters() const { return m_counters; }

    // Shortest pause before a request whose reply came back corrupted goes out
    // again on a line without echo (the turnaround measured is used when longer).
    static constexpr int kMinTurnaroundMs = 100;
    // Least allowance for the line's jitter in the quiet time after a repeated
    // request is answered (README, Late replies).
    static constexpr int kQuietMarginMs = 20;

signals:
    // The port went away or refused a write (after OnError): GetLastError()'s
    // text. For observers that do not own OnError, such as the host of a run.
    void lineFailed(const QString& why);
    // A request went out again after a time-out; inRow counts the time-outs
    // since the last reply delivered (or the port's opening): how long the
    // meter has been silent, for a host that gives up on a silent meter.
    void silentRepetition(int inRow);

private:
    friend class LinkLease;
    enum CommandKind : uint8_t { ckPassword = 0, ckCondition = 1, ckDeviceType = 2, ckSerialNumber = 3 };
    using DataHandler = void (TVgNetCommunication::*)(int waiting);
    using TransmitRoutine = void (TVgNetCommunication::*)();

    void SendOwnRequest(CommandKind kind, uint8_t command, std::initializer_list<uint8_t> data);
    void NewRequest();
    void Transmit();
    void Transfer4800();
    void Sent();
    void QuietAfterRepeatedRequest();
    void TimerExpectationPackages();
    void Transfer();
    void TimerExpectationBytes();
    void AcceptedDate4800(int waiting);
    void AcceptedDate(int waiting);
    bool IsOwnEcho(const uint8_t* frame) const;
    void AfterReply(int waiting);
    void Abandoned(int waiting);
    void DeliverReply(uint8_t* reply);
    void TimerExpectationOut();
    void TimerClose();
    void ModemCommand(int waiting);
    void DataWaiting(int waiting);
    void RepeatCorrupted();
    void StopTimers();
    void Fail(const QString& why);
    void PortFailed();

    LinkPort m_port;
    QTimer m_startTimer;
    QTimer m_pacingTimer;
    QTimer m_timeoutTimer;
    QTimer m_closeTimer;
    QTimer m_turnaroundTimer;  // paces the repetition of a corrupted reply without echo
    QElapsedTimer m_clock;     // the link's time line for the stamps below
    qint64 m_firstSentMs = 0;  // the last byte of the request's first sending went out
    qint64 m_lastSentMs = 0;   // ... of its latest sending
    int m_sendings = 0;        // sendings of the request now in FrameBuffer
    qint64 m_quietUntilMs = 0; // late answers to a repeated request may come until then
    CommandKind m_lastCommand = ckPassword;
    bool m_modem = false;
    ModemLineBuffer m_modemLine;
    uint8_t m_netMasterAddress = 240;
    uint8_t m_netSlaveAddress = 5;
    bool m_repetition = false;
    int32_t m_repetitionCounter = 1;
    int m_silentInRow = 0;  // time-outs since the last reply delivered
    Counters m_counters;
    uint32_t m_password = 0;
    TransmitRoutine m_transmit = nullptr;
    DataHandler m_dataHandler = nullptr;
    int m_lengthToSend = 0;
    int m_sendPosition = 0;
    int m_replyRemainder = 0;
    bool m_stop = false;
    bool m_access = true;
    int32_t m_delay = 0;
    TypeConnect m_workType = tcK57;
    QString m_lastError;
    LinkLease* m_newestLease = nullptr;
};

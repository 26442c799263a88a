#include "TVgNetCommunication.h"

#include "LinkLease.h"

#include <algorithm>

namespace {
constexpr int kTickMs = 1;
constexpr int kDefaultTimeOutMs = 1000;
constexpr int kMaxRequest = LinkFrame::kReplyOffset;  // the request area

void SetUpTimer(QTimer& timer, int interval)
{
    timer.setSingleShot(true);
    timer.setInterval(interval);
    timer.setTimerType(Qt::PreciseTimer);
}
} // namespace

TVgNetCommunication::TVgNetCommunication(QObject* owner) : QObject(owner)
{
    SetUpTimer(m_startTimer, kTickMs);
    SetUpTimer(m_pacingTimer, kTickMs);
    SetUpTimer(m_timeoutTimer, kDefaultTimeOutMs);
    SetUpTimer(m_closeTimer, kTickMs);
    SetUpTimer(m_turnaroundTimer, kMinTurnaroundMs);
    connect(&m_startTimer, &QTimer::timeout, this, &TVgNetCommunication::TimerExpectationPackages);
    connect(&m_pacingTimer, &QTimer::timeout, this, &TVgNetCommunication::TimerExpectationBytes);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &TVgNetCommunication::TimerExpectationOut);
    connect(&m_closeTimer, &QTimer::timeout, this, &TVgNetCommunication::TimerClose);
    connect(&m_turnaroundTimer, &QTimer::timeout, this, &TVgNetCommunication::RepeatCorrupted);
    m_clock.start();
    connect(&m_port, &LinkPort::DataWaiting, this, &TVgNetCommunication::DataWaiting);
    connect(&m_port, &LinkPort::Lost, this, &TVgNetCommunication::PortFailed);
    connect(&m_port, &LinkPort::ModemConnected, this, [this] { OnExternalModemConnect(&m_port); });
    connect(&m_port, &LinkPort::ModemDisconnected, this, [this] { OnExternalModemDisconnect(&m_port); });
}

TVgNetCommunication::~TVgNetCommunication()
{
    // A lease that outlives the link has nothing left to put back.
    for (LinkLease* lease = m_newestLease; lease;) {
        LinkLease* older = lease->m_older;
        lease->LinkGone();
        lease = older;
    }
}

void TVgNetCommunication::SetWorkType(TypeConnect workType)
{
    m_workType = workType;
    switch (workType) {
    case tcK57:
    case tcR38:
        m_dataHandler = &TVgNetCommunication::AcceptedDate4800;
        m_transmit = &TVgNetCommunication::Transfer4800;
        break;
    case tcModemCommand:
        m_dataHandler = &TVgNetCommunication::ModemCommand;
        break;
    case IrDA:
        break;
    }
}

bool TVgNetCommunication::Open(const QString& portName)
{
    m_repetitionCounter = 1;
    m_silentInRow = 0;
    // A close still pending is carried out first, so the caller gets the
    // port it asked for instead of one that closes a millisecond later.
    if (m_closeTimer.isActive())
        TimerClose();
    if (m_port.IsOpen()) {
        if (portName.isEmpty() || portName == m_port.Name())
            return true;
        m_lastError = QStringLiteral("порт %1: связь еще открыта на порту %2").arg(portName, m_port.Name());
        return false;
    }
    if (!portName.isEmpty())
        m_port.SetName(portName);
    if (!m_port.Open()) {
        m_lastError = m_port.LastError();
        return false;
    }
    return true;
}

bool TVgNetCommunication::Open(LinkChannel* channel)
{
    m_repetitionCounter = 1;
    m_silentInRow = 0;
    if (m_closeTimer.isActive())
        TimerClose();
    if (!m_port.Open(channel)) {
        m_lastError = m_port.LastError();
        return false;
    }
    return true;
}

void TVgNetCommunication::Close()
{
    m_access = false;
    m_closeTimer.start();
}

void TVgNetCommunication::TimerClose()
{
    StopTimers();
    m_port.Close();
    m_access = true;
}

void TVgNetCommunication::StopTimers()
{
    m_startTimer.stop();
    m_pacingTimer.stop();
    m_timeoutTimer.stop();
    m_closeTimer.stop();
    m_turnaroundTimer.stop();
}

void TVgNetCommunication::Abandon()
{
    m_startTimer.stop();
    m_pacingTimer.stop();
    m_timeoutTimer.stop();
    m_turnaroundTimer.stop();
    m_stop = false;  // a stop meant for this exchange must not cancel the next one
    if (m_dataHandler != &TVgNetCommunication::ModemCommand)
        m_dataHandler = &TVgNetCommunication::Abandoned;
}

// A reply to an abandoned request, and anything else before the next request, goes.
void TVgNetCommunication::Abandoned(int waiting)
{
    m_port.Discard(waiting);
}

void TVgNetCommunication::ExternalTransfer(int32_t length)
{
    if (!m_transmit)
        return;
    if (length < 1 || length > kMaxRequest) {
        Fail(QStringLiteral("request of %1 bytes: expected 1..%2 bytes in the request area").arg(length).arg(kMaxRequest));
        return;
    }
    m_lengthToSend = length;
    NewRequest();
}

void TVgNetCommunication::SendOwnRequest(CommandKind kind, uint8_t command, std::initializer_list<uint8_t> data)
{
    m_lengthToSend = LinkFrame::BuildRequest(FrameBuffer, m_netSlaveAddress, m_netMasterAddress, command, data);
    m_lastCommand = kind;
    NewRequest();
}

void TVgNetCommunication::NewRequest()
{
    m_sendings = 0;
    Transmit();
}

void TVgNetCommunication::SetPassword()
{
    SendOwnRequest(ckPassword, 0x80,
                   { uint8_t(m_password), uint8_t(m_password >> 8), uint8_t(m_password >> 16), uint8_t(m_password >> 24) });
}

void TVgNetCommunication::Condition()
{
    SendOwnRequest(ckCondition, 0x01, {});
}

void TVgNetCommunication::DeviceType()
{
    SendOwnRequest(ckDeviceType, 0x0C, { 0x02 });
}

void TVgNetCommunication::SerialNumber()
{
    // IrDA and the modem mode have no serial number request.
    if (m_workType == tcK57)
        SendOwnRequest(ckSerialNumber, 0x0E, { 0x11 });
    else if (m_workType == tcR38)
        SendOwnRequest(ckSerialNumber, 0x0C, { 0x00 });
}

void TVgNetCommunication::Transmit()
{
    if (m_transmit)
        (this->*m_transmit)();
}

void TVgNetCommunication::Transfer4800()
{
    // Bytes that came before the request leaves are no part of its reply.
    m_port.Discard(m_port.Waiting());
    m_sendPosition = 0;
    // While the line may still carry late answers to a request that went out
    // more than once, the request waits and what comes is dropped.
    const qint64 hold = m_quietUntilMs - m_clock.elapsed();
    if (hold > 0) {
        m_dataHandler = &TVgNetCommunication::Abandoned;
        m_startTimer.start(int(hold));
        return;
    }
    m_dataHandler = &TVgNetCommunication::AcceptedDate4800;
    m_startTimer.start(kTickMs);
}

void TVgNetCommunication::TimerExpectationPackages()
{
    m_startTimer.stop();
    if (m_stop) {
        m_stop = false;
        return;
    }
    m_dataHandler = &TVgNetCommunication::AcceptedDate4800;
    ++m_sendings;
    if (m_delay != 0)
        Transfer();
    else
        m_pacingTimer.start();
}

// The request leaves in one write: a pause of Delay busy steps between bytes
// is shorter than one byte's time on the line, so the bytes queue in the port
// either way.
void TVgNetCommunication::Transfer()
{
    if (!m_port.Write(FrameBuffer, m_lengthToSend)) {
        PortFailed();
        return;
    }
    m_sendPosition = m_lengthToSend;
    Sent();
}

// The last byte of a sending is out: its reply may come from now on.
void TVgNetCommunication::Sent()
{
    m_lastSentMs = m_clock.elapsed();
    if (m_sendings == 1)
        m_firstSentMs = m_lastSentMs;
    m_timeoutTimer.start();
    // Without an echo, bytes that came while the request went out wait for its end.
    if (m_dataHandler == &TVgNetCommunication::AcceptedDate && m_port.Waiting() > 0)
        AcceptedDate(m_port.Waiting());
}

void TVgNetCommunication::TimerExpectationBytes()
{
    m_pacingTimer.stop();
    if (m_stop) {
        m_stop = false;
        return;
    }
    if (m_sendPosition < m_lengthToSend) {
        if (!m_port.Write(FrameBuffer + m_sendPosition, 1)) {
            PortFailed();
            return;
        }
        ++m_sendPosition;
    }
    if (m_sendPosition < m_lengthToSend)
        m_pacingTimer.start();
    else
        Sent();
}

void TVgNetCommunication::DataWaiting(int waiting)
{
    if (m_dataHandler)
        (this->*m_dataHandler)(waiting);
}

// The line echoes the request before the reply (a network line may say it
// does not, and then this stage is passed). The echo is looked for as the
// very bytes sent, so stray bytes ahead of it are skipped, an echo that the
// line spoilt is not mistaken for anything, and the echo itself (a well-formed
// frame) is never taken for a reply.
void TVgNetCommunication::AcceptedDate4800(int waiting)
{
    if (m_lengthToSend == 0) {  // nothing sent yet: nothing can be an echo
        m_port.Discard(waiting);
        return;
    }
    if (!m_port.Echoes()) {  // a converter that gives nothing back: the first bytes are the reply's
        m_dataHandler = &TVgNetCommunication::AcceptedDate;
        AcceptedDate(waiting);
        return;
    }
    const uint8_t* bytes = m_port.Peek();
    const uint8_t* echo = std::search(bytes, bytes + waiting, FrameBuffer, FrameBuffer + m_lengthToSend);
    if (echo == bytes + waiting) {
        m_port.Discard(waiting - (m_lengthToSend - 1));  // keep what may begin the echo
        return;
    }
    m_port.Discard(int(echo - bytes) + m_lengthToSend);
    m_dataHandler = &TVgNetCommunication::AcceptedDate;
    if (m_port.Waiting() > 0)
        AcceptedDate(m_port.Waiting());
}

// The reply is the earliest whole frame with a good checksum after the echo
// that can answer the request (LinkFrame::BodyFits), wherever stray bytes have
// put it: byte positions are not trusted. When the frame at the reply's own
// place is whole but fails its checksum or cannot be the answer, and no good
// frame is among the bytes waiting, the reply was corrupted: the request goes
// out again at once, silently, without limit and without counting as a
// repetition. Anything else waits for more bytes or for the time-out.
void TVgNetCommunication::AcceptedDate(int waiting)
{
    if (m_sendPosition < m_lengthToSend)
        return;  // no reply before the request is out (on a line without echo; Sent() looks again)
    const uint8_t* bytes = m_port.Peek();
    const int frame = LinkFrame::FindReply(bytes, waiting, nullptr, 0);
    if (frame >= 0 && IsOwnEcho(bytes + frame)) {
        // A line slower than the time-out (a converter, a busy computer) gives
        // back an earlier sending of this request after the repetition went
        // out: that echo, and what came before it, is no reply.
        m_port.Discard(frame + m_lengthToSend);
        if (m_port.Waiting() > 0)
            AcceptedDate(m_port.Waiting());
        return;
    }
    const int start = LinkFrame::FindReply(bytes, waiting, FrameBuffer, m_lengthToSend);
    if (start < 0) {
        if (waiting < LinkFrame::kReplyHeaderSize || waiting < LinkFrame::ReplySize(bytes))
            return;
        m_timeoutTimer.stop();
        m_port.Discard(waiting);
        ++m_counters.checksumFailures;
        ++m_counters.repetitions;
        if (m_port.Echoes()) {
            Transmit();
            return;
        }
        // Without an echo nothing ties a reply to this request: a peer that
        // answers garbage at once would be asked thousands of times a second.
        // The repetition waits at least the line's turnaround and counts.
        m_dataHandler = &TVgNetCommunication::Abandoned;
        m_turnaroundTimer.start(int(std::max<qint64>(kMinTurnaroundMs, m_clock.elapsed() - m_lastSentMs)));
        return;
    }
    m_timeoutTimer.stop();
    uint8_t* reply = FrameBuffer + LinkFrame::kReplyOffset;
    std::copy_n(bytes + start, LinkFrame::ReplySize(bytes + start), reply);
    m_port.Discard(waiting);  // bytes after the reply go with it
    m_replyRemainder = reply[2] + 2;
    m_dataHandler = &TVgNetCommunication::AfterReply;
    QuietAfterRepeatedRequest();
    DeliverReply(reply);
}

// A request that went out more than once may be answered more than once, and
// late: the reply taken may answer any of its sendings (it is the same
// question), so the meter may still answer the later ones. Until those answers
// are past, the next request waits and every byte is dropped. The reply took
// at most `delay` since the first sending; the last sending's answer comes
// about as long after it, and half as much again (at least kQuietMarginMs)
// covers the line's jitter.
void TVgNetCommunication::QuietAfterRepeatedRequest()
{
    if (m_sendings < 2)
        return;
    const qint64 now = m_clock.elapsed();
    const qint64 delay = now - m_firstSentMs;
    m_quietUntilMs = std::max(m_quietUntilMs, m_lastSentMs + delay + std::max<qint64>(kQuietMarginMs, delay / 2));
}

// A reply goes from the meter to the master, so a frame that is the request
// itself, byte for byte, can only be its echo.
bool TVgNetCommunication::IsOwnEcho(const uint8_t* frame) const
{
    return m_port.Echoes() && LinkFrame::ReplySize(frame) == m_lengthToSend
        && std::equal(frame, frame + m_lengthToSend, FrameBuffer);
}

// Until the next transmission starts, late bytes are taken for the rest of a
// reply of the last length: once L + 3 of them wait they fail its checksum, and
// the last request goes out again.
void TVgNetCommunication::AfterReply(int waiting)
{
    if (m_clock.elapsed() < m_quietUntilMs) {
        m_port.Discard(waiting);  // late answers to the request just answered
        return;
    }
    if (waiting <= m_replyRemainder)
        return;
    m_port.Discard(waiting);
    ++m_counters.checksumFailures;
    ++m_counters.repetitions;
    Transmit();
}

void TVgNetCommunication::RepeatCorrupted()
{
    OnRepetition(m_repetitionCounter);
    ++m_repetitionCounter;
    Transmit();
}

void TVgNetCommunication::DeliverReply(uint8_t* reply)
{
    m_silentInRow = 0;
    ++m_counters.exchanges;
    if (OnReceiver) {
        OnReceiver(reply, LinkFrame::ReplySize(reply));
        return;
    }
    switch (m_lastCommand) {
    case ckPassword:
        OnSetPassword(reply[3] == 0xFF);
        break;
    case ckCondition:
        OnCondition(LinkFrame::ReplyText(reply));
        break;
    case ckDeviceType:
        OnDeviceType(static_cast<char>(reply[3]));
        break;
    case ckSerialNumber:
        if (m_workType == tcR38)
            OnSerialNumber(LinkFrame::ReplyNumberText(reply).c_str());
        else
            OnSerialNumber(LinkFrame::ReplyText(reply));
        break;
    }
}

void TVgNetCommunication::TimerExpectationOut()
{
    m_startTimer.stop();
    m_pacingTimer.stop();
    m_timeoutTimer.stop();
    // Everything waiting goes: a reply cut short or stray bytes must not be
    // read as the start of the next reply, and a late reply to a request given
    // up with OnError belongs to no one.
    m_port.Discard(m_port.Waiting());
    if (m_dataHandler == &TVgNetCommunication::AcceptedDate)
        m_dataHandler = &TVgNetCommunication::AcceptedDate4800;
    if (m_repetition) {
        ++m_counters.repetitions;
        OnRepetition(m_repetitionCounter);
        ++m_repetitionCounter;
        emit silentRepetition(++m_silentInRow);
        Transmit();
    } else {
        Fail(QStringLiteral("порт %1: нет ответа за %2 мс").arg(m_port.Name(), QString::number(m_timeoutTimer.interval())));
    }
}

void TVgNetCommunication::ModemReceiver(const char* text, int length)
{
    if (!m_port.IsOpen() || !text || length <= 0)
        return;
    m_modemLine.Reset();
    if (!m_port.Write(reinterpret_cast<const uint8_t*>(text), length))
        PortFailed();
}

void TVgNetCommunication::ModemCommand(int waiting)
{
    m_timeoutTimer.stop();
    uint8_t bytes[4096];
    const int got = m_port.Read(bytes, std::min<int>(waiting, sizeof bytes));
    for (int i = 0; i < got; ++i) {
        const int length = m_modemLine.Append(static_cast<char>(bytes[i]));
        if (length > 0)
            OnExternalModemCommand(m_modemLine.Line(), length);
    }
}

void TVgNetCommunication::ToggleDTR(TBreakStatus status)
{
    if (m_port.IsOpen())
        m_port.SetDtr(status == brSet);
}

void TVgNetCommunication::ToggleRTS(TBreakStatus status)
{
    if (m_port.IsOpen())
        m_port.SetRts(status == brSet);
}

void TVgNetCommunication::ToggleBreak(TBreakStatus status)
{
    m_port.SetBreak(status == brSet);
    if (!m_port.IsOpen())
        m_lastError = m_port.LastError();
}

// The line settings are fixed (4800 8E2); nothing changes them between the two
// calls, so there is nothing to hold back.
void TVgNetCommunication::Begin_Update()
{
}

bool TVgNetCommunication::End_Update()
{
    return m_port.ApplyLineSettings();
}

void TVgNetCommunication::Fail(const QString& why)
{
    m_lastError = why;
    OnError(0);
}

// A port that went away, or a write the port refused, ends the exchange: nothing more
// is sent, the port is closed, and OnError tells the caller, which can Open
// again once the device is back.
void TVgNetCommunication::PortFailed()
{
    StopTimers();
    const QString why = m_port.LastError();
    m_port.Close();
    m_access = true;
    emit lineFailed(why);  // observers first: OnError may end the run that frees the line
    Fail(why);
}

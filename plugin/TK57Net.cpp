#include "TK57Net.h"

#include "LinkFrame.h"

TK57Net::TK57Net(int passwordIntervalMs)
{
    m_passwordTimer.setInterval(passwordIntervalMs);
    m_passwordTimer.setSingleShot(true);
    QObject::connect(&m_passwordTimer, &QTimer::timeout, [this] { m_passwordFresh = false; });
}

void TK57Net::Send(uint8_t command, std::initializer_list<uint8_t> data)
{
    const int length = LinkFrame::BuildRequest(m_link->FrameBuffer, m_link->GetNetSlaveAddress(),
                                               m_link->GetNetMasterAddress(), command, data);
    m_link->ExternalTransfer(length);
}

void TK57Net::RequestState() { Send(0x01, {}); }

void TK57Net::SendMemory()
{
    Send(0x03, {uint8_t(m_address), uint8_t(m_address >> 8), uint8_t(m_recordSize - 1)});
}

void TK57Net::SendParameter() { Send(0x0C, {m_parameter}); }

void TK57Net::SendParameterText() { Send(0x0E, {m_parameter}); }

void TK57Net::SendPassword()
{
    m_passwordTimer.start();
    m_passwordFresh = true;
    const uint32_t p = m_link->GetPassword();
    Send(0x80, {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
}

void TK57Net::ForgetPassword()
{
    m_passwordTimer.stop();
    m_passwordFresh = false;
}

void TK57Net::RequestMemory() { WithPassword(&TK57Net::SendMemory); }

void TK57Net::RequestParameter() { WithPassword(&TK57Net::SendParameter); }

void TK57Net::RequestParameterText() { WithPassword(&TK57Net::SendParameterText); }

void TK57Net::CancelPending()
{
    m_pending = nullptr;
    m_passwordLease.reset();
}

// A new request while a password is out replaces the waiting one; within the
// interval it goes out at once.
void TK57Net::WithPassword(SendStep send)
{
    CancelPending();
    if (m_passwordFresh) {
        (this->*send)();
        return;
    }
    m_pending = send;
    m_passwordLease.emplace(*m_link).Set(m_link->OnReceiver, {this, &TK57Net::PasswordReply});
    SendPassword();
}

void TK57Net::PasswordReply(uint8_t* Buf, int)
{
    const SendStep send = m_pending;
    CancelPending();  // the caller's receiver takes the request's reply
    const bool accepted = Body(Buf)[0] == 0xFF;
    if (!accepted && OnPasswordRefused) {
        OnPasswordRefused();
        return;
    }
    // Within the interval the password's reply is not examined; a reply that
    // came after it ran out sends the request only when the password was
    // accepted, otherwise asks again.
    if (m_passwordFresh || accepted)
        (this->*send)();
    else
        WithPassword(send);
}

QByteArray TK57Net::BodyText(uint8_t* Buf, int Size)
{
    Buf[Size - 2] = 0;
    return QByteArray(reinterpret_cast<const char*>(Buf + 3));
}

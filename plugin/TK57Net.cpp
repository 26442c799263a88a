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

void TK57Net::RequestMemory(uint8_t* Buf, int) { WithPassword(&TK57Net::RequestMemory, &TK57Net::SendMemory, Buf); }

void TK57Net::RequestParameter(uint8_t* Buf, int)
{
    WithPassword(&TK57Net::RequestParameter, &TK57Net::SendParameter, Buf);
}

void TK57Net::RequestParameterText(uint8_t* Buf, int)
{
    WithPassword(&TK57Net::RequestParameterText, &TK57Net::SendParameterText, Buf);
}

// The operation installs itself as the link's OnReceiver while its password
// is answered, so "OnReceiver is this operation" tells a password reply from
// a new request.
void TK57Net::WithPassword(Operation self, void (TK57Net::*send)(), const uint8_t* Buf)
{
    const Receiver me(this, self);
    const bool passwordReply = m_link->OnReceiver == me;
    if (passwordReply && OnPasswordRefused && Buf && Body(Buf)[0] != 0xFF) {
        m_link->OnReceiver = m_savedReceiver;
        OnPasswordRefused();
        return;
    }
    if (m_passwordFresh) {
        // Within the interval the password's reply is not examined.
        if (passwordReply)
            m_link->OnReceiver = m_savedReceiver;
        (this->*send)();
        return;
    }
    if (passwordReply) {
        // A reply that came after the interval ran out: send the request only
        // when the password was accepted, otherwise ask again.
        m_link->OnReceiver = m_savedReceiver;
        if (Buf && Body(Buf)[0] == 0xFF) {
            (this->*send)();
            return;
        }
    }
    m_savedReceiver = m_link->OnReceiver;
    m_link->OnReceiver = me;
    SendPassword();
}

QByteArray TK57Net::BodyText(uint8_t* Buf, int Size)
{
    Buf[Size - 2] = 0;
    return QByteArray(reinterpret_cast<const char*>(Buf + 3));
}

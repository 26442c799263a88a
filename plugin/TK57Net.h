// TK57Net: the meter's command layer. Builds the K57 requests in the link's
// frame buffer, starts them with ExternalTransfer, and puts a password
// exchange in front of memory and parameter reads at most once per password
// interval (10 s). Replies go to whatever handler is the link's OnReceiver;
// while a password is answered the layer holds the receiver itself.
#pragma once

#include "LinkLease.h"
#include "TVgNetCommunication.h"

#include <QByteArray>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

class TK57Net {
public:
    using Receiver = TVgEvent<void(uint8_t* Buf, int Size)>;
    static constexpr int kPasswordIntervalMs = 10000;

    explicit TK57Net(int passwordIntervalMs = kPasswordIntervalMs);
    TK57Net(const TK57Net&) = delete;
    TK57Net& operator=(const TK57Net&) = delete;

    void SetLink(TVgNetCommunication* link) { m_link = link; }
    TVgNetCommunication* Link() const { return m_link; }

    // Arguments of the next requests.
    void SetRecordSize(uint8_t size) { m_recordSize = size; }
    uint8_t RecordSize() const { return m_recordSize; }
    void SetAddress(uint16_t address) { m_address = address; }
    uint16_t Address() const { return m_address; }
    void SetParameter(uint8_t parameter) { m_parameter = parameter; }

    void RequestState();
    void RequestMemory();
    void RequestParameter();
    void RequestParameterText();
    void SendPassword();
    // Drops a request that waits for its password's reply: the reply, if it
    // still comes, goes to the caller's receiver and sends nothing.
    void CancelPending();
    bool PasswordPending() const { return m_pending != nullptr; }
    // The next memory or parameter request is preceded by a password again.
    void ForgetPassword();
    bool PasswordFresh() const { return m_passwordFresh; }
    // Called instead of sending the request when the meter refuses the
    // password; unset, the request follows a refusal within the interval and
    // a later refusal asks the password again.
    std::function<void()> OnPasswordRefused;

    // Reply bodies start at Buf + 3. A text body ends where the checksum
    // began; a zero is written over the checksum's first byte.
    static const uint8_t* Body(const uint8_t* Buf) { return Buf + 3; }
    static QByteArray BodyText(uint8_t* Buf, int Size);

private:
    using SendStep = void (TK57Net::*)();
    void WithPassword(SendStep send);
    void PasswordReply(uint8_t* Buf, int Size);
    void SendMemory();
    void SendParameter();
    void SendParameterText();
    void Send(uint8_t command, std::initializer_list<uint8_t> data);

    TVgNetCommunication* m_link = nullptr;
    SendStep m_pending = nullptr;              // the request whose password is out
    std::optional<LinkLease> m_passwordLease;  // the receiver while it is answered
    uint8_t m_recordSize = 0;
    uint16_t m_address = 0;
    uint8_t m_parameter = 0;
    bool m_passwordFresh = false;
    QTimer m_passwordTimer;
};

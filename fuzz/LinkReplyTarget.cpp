// The link's reply reading: a request goes out on a line that hands the fuzz
// input back in pieces (echo, noise, replies, modem text); every reply the link
// delivers must be a whole frame with a right checksum inside the reply area.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "LinkChannel.h"
#include "LinkFrame.h"
#include "TVgNetCommunication.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstring>
#include <utility>

namespace {

// Accepts every write and hands back only what Deliver puts in; `written` tells the wait loop
// below that the request went out, and the echo flag from the input decides whether the link
// expects its own bytes back first.
class FuzzLine : public LinkChannel {
public:
    explicit FuzzLine(bool echoes) : m_echoes(echoes) {}
    bool Open(QString&) override { return m_open = true; }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    bool Write(const char*, int, QString&) override { return written = true; }
    // Handing the bytes over empties the store, so each delivered piece is read once.
    QByteArray ReadAll() override { return std::exchange(m_arrived, {}); }
    bool Echoes() const override { return m_echoes; }
    bool written = false;

    void Deliver(const QByteArray& bytes)
    {
        // Replaces rather than appends: a piece not read before the next Deliver is lost.
        m_arrived = bytes;
        emit Arrived();
    }

private:
    bool m_echoes;
    bool m_open = false;
    QByteArray m_arrived;
};

// Handlers for the link's events, each checking what the target promises about what it receives.
struct Delivered {
    TVgNetCommunication* link = nullptr;
    int requestLength = 0;
    void Reply(uint8_t* buf, int size)
    {
        // The body is L + 1 bytes, from byte 3 up to the checksum at L + 4.
        FuzzCheck(LinkFrame::BodyFits(link->FrameBuffer, requestLength, buf[2] + 1), "a reply that fits its request");
        FuzzCheck(buf == link->FrameBuffer + LinkFrame::kReplyOffset, "a reply in the reply area");
        // For L = 3 the frame is 9 bytes, and it must also fit the 300-byte reply area.
        FuzzCheck(size == LinkFrame::ReplySize(buf) && size <= LinkFrame::kReplyAreaSize, "a reply of its own length");
        FuzzCheck(LinkFrame::ReplyIntact(buf), "a reply with a right checksum");
    }
    void Text(const char* text) { FuzzCheck(std::strlen(text) < size_t(LinkFrame::kReplyAreaSize), "a reply text"); }
    void Flag(bool) {}
    void Type(char) {}
    void ModemText(const char* text, int size) { FuzzCheck(text && size > 0, "a modem line"); }
};

}  // namespace

int FuzzLinkReply(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    TVgNetCommunication link;
    Delivered delivered{&link};
    // Every reply event gets a handler so each kind of reply reaches a check; Flag and Type accept
    // anything.
    link.OnCondition = {&delivered, &Delivered::Text};
    link.OnSerialNumber = {&delivered, &Delivered::Text};
    link.OnSetPassword = {&delivered, &Delivered::Flag};
    link.OnDeviceType = {&delivered, &Delivered::Type};
    link.OnExternalModemCommand = {&delivered, &Delivered::ModemText};
    // Bit 0 of mode sets echo, bit 1 the work type, and the bits above choose the request: mode 13
    // gives echo, tcK57 and case 3, DeviceType.
    auto* line = new FuzzLine(mode & 1);
    FuzzCheck(link.Open(line), "the line opens");
    link.SetDelay(1);
    link.SetWorkType((mode & 2) ? tcR38 : tcK57);
    switch ((mode >> 2) % 6) {
    case 0: {
        link.OnReceiver = {&delivered, &Delivered::Reply};
        const QByteArray request = in.Piece();
        std::memcpy(link.FrameBuffer, request.constData(), size_t(request.size()));
        // Kept so the Reply check can judge the body size against the request that was sent.
        delivered.requestLength = int(request.size());
        link.ExternalTransfer(int(request.size()));
        break;
    }
    case 1: link.SetPassword(); break;
    case 2: link.Condition(); break;
    case 3: link.DeviceType(); break;
    case 4: link.SerialNumber(); break;
    // Modem-command mode sends no request, so the wait below skips it.
    case 5: link.SetWorkType(tcModemCommand); break;
    }
    // The request goes out at the link's first timer ticks; its reply is taken only after that.
    QElapsedTimer sending;
    sending.start();
    // Events are pumped 1 ms at a time until the write is seen, for at most 20 ms.
    while (!line->written && link.GetWorkType() != tcModemCommand && sending.elapsed() < 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    while (!in.Empty())
        line->Deliver(in.Piece());
    return 0;
}

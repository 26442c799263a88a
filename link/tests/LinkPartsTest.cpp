// The link's small parts: event closures, the modem line ring, the modem
// result lines, port names and network endpoints.
#include "ModemLineBuffer.h"
#include "ModemResultWatcher.h"
#include "PortName.h"
#include "TVgEvent.h"
#include "TcpEndpoint.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Base supplies two methods whose member pointers the TVgEvent test compares; Derived adds Own so
// that a derived-class method can be bound and called.
struct Base {
    void First(int) {}
    void Second(int) {}
};
struct Derived : Base {
    void Own(int n) { seen = n; }
    int seen = 0;
};

// Equality needs both the same object and the same method: an upcast pointer to the same object
// still matches, a default event equals one built from nullptr, and an unassigned event tests
// false.
TEST(TVgEvent, EqualWhenSameObjectAndSameMethod)
{
    Derived a, b;
    using Event = TVgEvent<void(int)>;
    EXPECT_EQ(Event(&a, &Base::First), Event(&a, &Base::First));
    EXPECT_NE(Event(&a, &Base::First), Event(&a, &Base::Second));
    EXPECT_NE(Event(&a, &Base::First), Event(&b, &Base::First));
    EXPECT_EQ(Event(&a, &Base::First), Event(static_cast<Base*>(&a), &Base::First));
    EXPECT_EQ(Event(), Event(nullptr));
    EXPECT_NE(Event(), Event(&a, &Base::First));
    EXPECT_FALSE(Event());

    Event own(&a, &Derived::Own);
    // Calling the event forwards its argument to Derived::Own on a, so a.seen becomes 42.
    own(42);
    EXPECT_EQ(a.seen, 42);
    Event()(7);  // unassigned: skipped
}

// The bytes go in one at a time. Append returns a positive length only when a character ends a
// non-empty line, and that many characters are then read from Line(). Bytes after the last line
// end stay in the ring and are not returned.
std::vector<std::string> Lines(ModemLineBuffer& ring, const std::string& bytes)
{
    std::vector<std::string> lines;
    for (char c : bytes) {
        const int length = ring.Append(c);
        if (length > 0)
            lines.emplace_back(ring.Line(), length);
    }
    return lines;
}

TEST(ModemLineBuffer, LinesEndAtCrOrLfAndEmptyLinesYieldNothing)
{
    struct Case { std::string in; std::vector<std::string> out; };
    // The cases cover a line ended by CR only, CRLF after a bare CR, blank lines that yield
    // nothing, mixed CR and LF ends, and text with no end that stays pending.
    const Case cases[] = {
        { "OK\r\n", { "OK" } },
        { "AT\r\r\nOK\r\n", { "AT", "OK" } },
        { "\r\n\r\n", {} },
        { "CONNECT 4800\rNO CARRIER\n", { "CONNECT 4800", "NO CARRIER" } },
        { "OK", {} },
    };
    for (const Case& c : cases) {
        ModemLineBuffer ring;
        EXPECT_EQ(Lines(ring, c.in), c.out) << c.in;
    }
}

TEST(ModemLineBuffer, LineAcrossTheRingEndArrivesWhole)
{
    ModemLineBuffer ring;
    // The 90 filler characters plus their CR move the write position on, so that the next
    // 14-character line runs across the ring's end; Line() must still hand it back contiguous.
    const std::string filler(90, 'x');
    ASSERT_EQ(Lines(ring, filler + "\r"), std::vector<std::string>{ filler });
    EXPECT_EQ(Lines(ring, "RING RING RING\r\n"), std::vector<std::string>{ "RING RING RING" });
    // Reset puts both positions back to the start; the unfinished text is gone.
    Lines(ring, "partial");
    ring.Reset();
    EXPECT_EQ(Lines(ring, "OK\r"), std::vector<std::string>{ "OK" });
}

TEST(ModemLineBuffer, OverlongLineKeepsItsLastCharacters)
{
    ModemLineBuffer ring;
    std::string longLine;
    // The 250 characters cycle a to z and exceed kMaxLine, so only the last kMaxLine characters
    // come back as the line. The OK that follows shows that the ring recovers after the overflow.
    for (int i = 0; i < 250; ++i)
        longLine += char('a' + i % 26);
    const std::vector<std::string> lines = Lines(ring, longLine + "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], longLine.substr(longLine.size() - ModemLineBuffer::kMaxLine));
    EXPECT_EQ(Lines(ring, "OK\r\n"), std::vector<std::string>{ "OK" });
}

TEST(ModemResultWatcher, ConnectAndNoCarrierLinesOnly)
{
    using R = ModemResultWatcher::Result;
    // The cases expect a result only for a whole line that is CONNECT, CONNECT with text after a
    // space, or exactly NO CARRIER. Trailing text, a prefix, a partial word, or binary bytes
    // before the words all give nothing.
    struct Case { std::string in; std::vector<R> out; };
    const Case cases[] = {
        { "\r\nCONNECT\r\n", { R::Connect } },
        { "CONNECT 4800/ARQ\r", { R::Connect } },
        { "\r\nNO CARRIER\r\n", { R::NoCarrier } },
        { "NO CARRIER!\r", {} },
        { "XCONNECT\r", {} },
        { "CONNEC\r", {} },
        { "OK\r\nNO CARRIERS\r\n", {} },
        { "\x07\xF0\x01\x01NO CARRIER\r", {} },
    };
    for (const Case& c : cases) {
        ModemResultWatcher watcher;
        std::vector<R> results;
        for (char b : c.in)
            if (R r = watcher.Feed(uint8_t(b)); r != R::None)
                results.push_back(r);
        EXPECT_EQ(results, c.out) << c.in;
    }
}

TEST(PortName, ComNamesMappingsAndPaths)
{
    // The settings file sits in a fresh temporary directory, so every run starts from known
    // contents. Its Ports section maps names, and its ConnectTimeOut value feeds ConnectTimeOutMs.
    QTemporaryDir dir;
    const QString settings = dir.filePath("VgNetk57.ini");
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Ports]\r\nCOM2=/dev/ttyUSB0\r\nLine=/dev/ttyACM1\r\nCOM5= tcp://10.0.0.9:4001?echo=0\r\n"
               "ConnectTimeOut=1500\r\n");
    file.close();

    struct Case { const char* name; const char* device; };
    // An unmapped COMn becomes /dev/ttyS(n-1), so COM4 gives /dev/ttyS3, and lower case works too.
    // Mapped names take the file's value with the leading space dropped, and absolute paths and
    // tcp targets pass through unchanged. COM0, bare device names and empty names resolve to an
    // empty string.
    const Case cases[] = {
        { "COM1", "/dev/ttyS0" },  { "COM4", "/dev/ttyS3" },   { "com3", "/dev/ttyS2" },
        { "COM2", "/dev/ttyUSB0" }, { "Line", "/dev/ttyACM1" }, { "/dev/pts/7", "/dev/pts/7" },
        { "COM0", "" },            { "ttyS0", "" },            { "", "" },
        { "COM5", "tcp://10.0.0.9:4001?echo=0" }, { "tcp://meters.local:4001", "tcp://meters.local:4001" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePortName(c.name, settings), c.device) << c.name;
    // With no settings file, or one that is missing, COM2 falls back to the numbered rule,
    // /dev/ttyS1, and ConnectTimeOutMs returns the given default.
    EXPECT_EQ(ResolvePortName("COM2", QString()), "/dev/ttyS1");
    EXPECT_EQ(ResolvePortName("COM2", dir.filePath("missing.ini")), "/dev/ttyS1");
    EXPECT_EQ(ConnectTimeOutMs(settings, 5000), 1500);
    EXPECT_EQ(ConnectTimeOutMs(dir.filePath("missing.ini"), 5000), 5000);
}

TEST(TcpEndpoint, HostPortAndEchoOption)
{
    struct Case { const char* target; const char* host; int port; bool echo; };
    // The accepted forms: case in the scheme is ignored, an IPv6 host comes in brackets and is
    // returned without them, echo stays true unless echo=0 is given, and a trailing slash is
    // allowed.
    const Case good[] = {
        { "tcp://127.0.0.1:4001", "127.0.0.1", 4001, true },
        { "TCP://converter.plant.local:10001?echo=0", "converter.plant.local", 10001, false },
        { "tcp://[fe80::1]:502?echo=1", "fe80::1", 502, true },
        { "tcp://10.1.2.3:65535/", "10.1.2.3", 65535, true },
    };
    for (const Case& c : good) {
        QString error;
        const auto endpoint = TcpEndpoint::Parse(c.target, error);
        ASSERT_TRUE(endpoint) << c.target << ": " << error.toStdString();
        EXPECT_EQ(endpoint->host, c.host);
        EXPECT_EQ(endpoint->port, c.port);
        EXPECT_EQ(endpoint->echo, c.echo) << c.target;
    }
    // Each is refused with its own text in the error.
    for (const char* bad : { "tcp://127.0.0.1", "tcp://127.0.0.1:0", "tcp://127.0.0.1:70000", "tcp://:4001",
                             "tcp://host:4001?echo=no", "tcp://host:4001?baud=9600", "tcp://user@host:4001",
                             "tcp://host:4001/line2", "tcp://fe80::1:502", "tc+p://127.0.0.1:4001", "udp://host:4001" }) {
        // The rejected forms are: no port, port 0 or above 65535, empty host, an echo value other
        // than 0 or 1, unknown options, user info, a path, unbracketed IPv6, a malformed scheme
        // and a non-tcp scheme.
        QString error;
        EXPECT_FALSE(TcpEndpoint::Parse(bad, error)) << bad;
        // The error text must quote the rejected target itself, so the message shows which input
        // failed.
        EXPECT_NE(error.indexOf(bad), -1) << error.toStdString();
    }
}

} // namespace

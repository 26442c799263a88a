/*
 * Pins the frame codec to fixed bytes: the checksum of a known string, a request's exact layout,
 * and parsing that turns away a frame with any damaged or missing byte. Replies are checked to
 * carry the body length minus one in byte 2, then the checksum low byte first; CorruptChecksum
 * must alter only the high byte.
 */
#include "Crc16.h"
#include "Frame.h"

#include <gtest/gtest.h>

using namespace k57sim;

TEST(Frame, ChecksumOfWorkedValues)
{
    EXPECT_EQ(Crc16X25("abc"), 0x9E25);
    // Destination 7, source 240 (f0), 00 for the empty body, command 01, then the checksum low
    // byte first.
    EXPECT_EQ(BuildRequest({7, 240, 0x01, {}}).toHex(' '), "07 f0 00 01 42 36");
    const QByteArray memory = BuildRequest({7, 240, 0x03, QByteArray::fromHex("200c09")});
    EXPECT_EQ(memory.size(), 9);
    EXPECT_EQ(memory.mid(4, 3).toHex(' '), "20 0c 09");
}

TEST(Frame, ParsesOnlyIntactRequests)
{
    const QByteArray frame = BuildRequest({7, 240, 0x80, QByteArray::fromHex("b3c56b02")});
    const auto request = ParseRequest(frame);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->destination, 7);
    EXPECT_EQ(request->source, 240);
    EXPECT_EQ(request->command, 0x80);
    EXPECT_EQ(request->data.toHex(), "b3c56b02");

    QByteArray highWrong = frame;
    highWrong[9] = char(highWrong[9] ^ 1);
    QByteArray bodyWrong = frame;
    bodyWrong[5] = char(bodyWrong[5] ^ 0x40);
    EXPECT_FALSE(ParseRequest(highWrong));
    EXPECT_FALSE(ParseRequest(bodyWrong));
    EXPECT_FALSE(ParseRequest(frame.left(9)));  // shorter than its length byte says
}

TEST(Frame, ReplyCarriesLengthMinusOneAndChecksum)
{
    const QByteArray reply = BuildReply(240, 7, QByteArray(1, char(0xFF)));
    ASSERT_EQ(reply.size(), 6);
    EXPECT_EQ(uint8_t(reply[2]), 0);
    const uint16_t crc = Crc16X25(reply.left(4));
    EXPECT_EQ(uint8_t(reply[4]), crc & 0xFF);
    EXPECT_EQ(uint8_t(reply[5]), crc >> 8);

    const QByteArray corrupt = CorruptChecksum(reply);
    EXPECT_EQ(corrupt[4], reply[4]);  // the low byte still matches: a reader must check both
    EXPECT_NE(corrupt[5], reply[5]);
    // 256 body bytes put 255 in the length byte, the most it holds: 3 + 256 + 2 = 261. An empty
    // body has no length minus one and throws.
    EXPECT_EQ(BuildReply(1, 2, QByteArray(256, 'x')).size(), 261);
    EXPECT_THROW(BuildReply(1, 2, {}), std::invalid_argument);
}

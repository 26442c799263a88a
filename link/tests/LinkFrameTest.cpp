// Frame rules: checksum vectors, request layout, reply checking and the texts
// taken from reply bodies.
#include "LinkFrame.h"
#include "TVgNetCommunication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using testing::ElementsAre;

namespace {

// Seals a frame the way the link does: the register is run over every byte from 0xFFFF,
// complemented, and appended low byte first.
std::vector<uint8_t> Sealed(std::vector<uint8_t> bytes)
{
    const uint16_t crc = LinkFrame::Crc16(bytes.data(), int(bytes.size()), 0xFFFF) ^ 0xFFFF;
    bytes.push_back(crc & 0xFF);
    bytes.push_back(crc >> 8);
    return bytes;
}

TEST(LinkFrame, ChecksumOfAbcIs9E25Complemented)
{
    const uint8_t abc[] = { 'a', 'b', 'c' };
    // Crc16 returns the raw register, so the complement is applied here and in Sealed.
    EXPECT_EQ(LinkFrame::Crc16(abc, 3, 0xFFFF) ^ 0xFFFF, 0x9E25);
    // The component's public routine is the same register, not complemented.
    EXPECT_EQ(TVgNetCommunication::CCITT_CRC16(abc, 3, 0xFFFF), 0x9E25 ^ 0xFFFF);
    // Continuing from a register equals one pass over the whole text.
    EXPECT_EQ(LinkFrame::Crc16(abc + 1, 2, LinkFrame::Crc16(abc, 1, 0xFFFF)), LinkFrame::Crc16(abc, 3, 0xFFFF));
}

TEST(LinkFrame, RequestsAreLaidOutWithChecksumLowByteFirst)
{
    uint8_t frame[LinkFrame::kBufferSize] = {};
    // With no data a request is six bytes: address 7, 0xF0, data length 0, command, then the
    // checksum 0x3642 sent as 0x42, 0x36.
    EXPECT_EQ(LinkFrame::BuildRequest(frame, 7, 0xF0, 0x01, {}), 6);
    EXPECT_THAT(std::vector<uint8_t>(frame, frame + 6), ElementsAre(0x07, 0xF0, 0x00, 0x01, 0x42, 0x36));

    // Four data bytes give 4 header bytes + 4 + 2 checksum bytes = 10, and the checksum covers
    // header and data alike.
    EXPECT_EQ(LinkFrame::BuildRequest(frame, 5, 240, 0x80, { 0xB3, 0xC2, 0x6B, 0x02 }), 10);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 10), Sealed({ 5, 240, 4, 0x80, 0xB3, 0xC2, 0x6B, 0x02 }));
}

TEST(LinkFrame, ReplyNeedsBothChecksumBytes)
{
    // A reply starts 0xF0, then the meter's address, then a length byte one less than the body: 0
    // here for the single body byte 0xFF, so 3 + 1 + 2 = 6 bytes.
    std::vector<uint8_t> reply = Sealed({ 0xF0, 0x07, 0x00, 0xFF });  // L = 0: six bytes
    ASSERT_EQ(reply.size(), 6u);
    EXPECT_EQ(LinkFrame::ReplySize(reply.data()), 6);
    EXPECT_TRUE(LinkFrame::ReplyIntact(reply.data()));

    std::vector<uint8_t> highWrong = reply;
    // One flipped bit in either checksum byte alone must fail the check, so both bytes are
    // compared.
    highWrong[5] ^= 0x01;
    EXPECT_FALSE(LinkFrame::ReplyIntact(highWrong.data()));
    std::vector<uint8_t> lowWrong = reply;
    lowWrong[4] ^= 0x80;
    EXPECT_FALSE(LinkFrame::ReplyIntact(lowWrong.data()));
}

// A reply must be able to answer its request; a frame of noise with a right
// checksum but another length is passed over for the reply behind it.
TEST(LinkFrame, ReplyMustFitItsRequest)
{
    struct Case {
        const char* what;
        uint8_t command;
        std::vector<uint8_t> data;
        std::vector<int> fit, misfit;  // body sizes
    };
    // For a memory read the third data byte is the count less one: 9 asks for exactly 10 bytes,
    // 255 for 256.
    const Case cases[] = {
        {"memory read of 10 bytes", 0x03, {0x20, 0x0C, 9}, {10}, {1, 9, 11, 256}},
        {"memory read of 256 bytes", 0x03, {0x00, 0x0C, 255}, {256}, {255}},
        {"password", 0x80, {1, 2, 3, 4}, {1}, {2, 4}},
        {"clock", 0x0C, {5}, {4}, {1, 3, 5, 7}},
        {"running time", 0x0C, {6}, {4}, {7}},
        {"R38 serial number", 0x0C, {0}, {4}, {2, 5}},
        {"total energy", 0x0C, {9}, {4, 7}, {5, 6, 8}},
        {"version text", 0x0C, {1}, {1, 4, 9}, {}},
        {"device type", 0x0C, {2}, {1, 2}, {}},
        {"parameter as text", 0x0E, {41}, {1, 5, 40}, {}},
        {"state", 0x01, {}, {1, 2, 60}, {}},
    };
    for (const Case& c : cases) {
        uint8_t request[LinkFrame::kReplyOffset];
        std::initializer_list<uint8_t> none;
        // The header is built without data, then the data is written where the checksum went and
        // the length byte is patched; the checksum is not recomputed.
        int length = LinkFrame::BuildRequest(request, 7, 240, c.command, none);
        std::copy(c.data.begin(), c.data.end(), request + 4);
        length += int(c.data.size());
        request[2] = uint8_t(c.data.size());
        for (int size : c.fit)
            EXPECT_TRUE(LinkFrame::BodyFits(request, length, size)) << c.what << ", body of " << size;
        for (int size : c.misfit)
            EXPECT_FALSE(LinkFrame::BodyFits(request, length, size)) << c.what << ", body of " << size;
    }

    uint8_t read[16];
    const int readLength = LinkFrame::BuildRequest(read, 7, 240, 0x03, {0x20, 0x0C, 1});
    // The noise is an intact six-byte frame with a one-byte body, which cannot answer a read of
    // two bytes, so FindReply passes over it and returns offset 6, where the real reply starts.
    std::vector<uint8_t> bytes = Sealed({0x20, 0xED, 0x00, 0x7A});             // noise: a frame with one byte
    const std::vector<uint8_t> reply = Sealed({0xF0, 0x07, 0x01, 0x11, 0x22});  // the two bytes asked for
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    EXPECT_EQ(LinkFrame::FindReply(bytes.data(), int(bytes.size()), read, readLength), 6);
    // With no request to fit, the first intact frame, at offset 0, is taken.
    EXPECT_EQ(LinkFrame::FindReply(bytes.data(), int(bytes.size()), nullptr, 0), 0);
    // Twelve bytes cut off the reply's last checksum byte, so -1 means more bytes are needed.
    EXPECT_EQ(LinkFrame::FindReply(bytes.data(), 6 + 6, read, readLength), -1) << "the reply is not whole yet";
}

TEST(LinkFrame, TextsAndNumbersFromReplyBodies)
{
    // ReplyText ends the body with a zero written over the checksum's first byte, so the buffer is
    // changed in place.
    std::vector<uint8_t> state = Sealed({ 0xF0, 0x07, 0x01, 'O', 'K' });
    EXPECT_STREQ(LinkFrame::ReplyText(state.data()), "OK");
    EXPECT_EQ(state[5], 0);  // the checksum's first byte became the terminator

    struct Case { std::vector<uint8_t> body; const char* text; };
    // Four body bytes read as a signed 32-bit number, least significant first: 0x3039 is 12345,
    // all 0xFF is -1, and 0x80 in the top byte gives the lowest value.
    const Case cases[] = {
        { { 0x39, 0x30, 0x00, 0x00 }, "12345" },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, "-1" },
        { { 0x00, 0x00, 0x00, 0x80 }, "-2147483648" },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = { 0xF0, 0x07, 0x03 };
        frame.insert(frame.end(), c.body.begin(), c.body.end());
        EXPECT_EQ(LinkFrame::ReplyNumberText(Sealed(frame).data()), c.text);
    }
}

} // namespace

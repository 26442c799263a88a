/*
 * Pure byte work on meter-line frames over buffers the caller owns, with no state kept between
 * calls. Crc16 is a bitwise CRC over the reflected polynomial, which BuildRequest uses to close a
 * request and ReplyIntact uses to check a reply. FindReply slides over received bytes and stops at
 * the first frame whose length fits the bytes, whose body size suits the request and whose
 * checksum holds. ReplyText and ReplyNumberText then read the body of such a frame: bytes 3 to L +
 * 3, that is L + 1 bytes.
 */
#include "LinkFrame.h"

namespace LinkFrame {

uint16_t Crc16(const uint8_t* data, int length, uint16_t initial)
{
    uint16_t crc = initial;
    for (int i = 0; i < length; ++i) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The low bit of the register XOR the data bit decides whether the polynomial is
            // folded in after the shift; bytes are taken least significant bit first.
            const bool differs = ((crc ^ byte) & 1) != 0;
            crc >>= 1;
            if (differs)
                crc ^= 0x8408;
            byte >>= 1;
        }
    }
    return crc;
}

int BuildRequest(uint8_t* frame, uint8_t destination, uint8_t source, uint8_t command,
                 std::initializer_list<uint8_t> data)
{
    frame[0] = destination;
    frame[1] = source;
    // N counts only the data bytes, so the frame is N + 6 long: four header bytes, N data bytes
    // and two checksum bytes; with no data it is 6.
    frame[2] = static_cast<uint8_t>(data.size());
    frame[3] = command;
    int length = 4;
    for (uint8_t byte : data)
        frame[length++] = byte;
    const uint16_t crc = Crc16(frame, length, 0xFFFF) ^ 0xFFFF;
    frame[length++] = crc & 0xFF;
    frame[length++] = crc >> 8;
    return length;
}

bool ReplyIntact(const uint8_t* reply)
{
    // The checksum covers both addresses, L and the L + 1 body bytes; for L = 3 that is 7 bytes,
    // and the checksum sits at bytes 7 and 8.
    const int covered = reply[2] + 4;
    const uint16_t crc = Crc16(reply, covered, 0xFFFF) ^ 0xFFFF;
    return reply[covered] == (crc & 0xFF) && reply[covered + 1] == (crc >> 8);
}

bool BodyFits(const uint8_t* request, int requestLength, int bodySize)
{
    // A request too short to hold a header and checksum places no rule on the reply.
    if (!request || requestLength < 6)
        return true;
    const int dataBytes = requestLength - 6;
    const uint8_t* data = request + 4;
    switch (request[3]) {
    case 0x03:
        // A read with three data bytes takes its third one as the count, and the body is that
        // count plus one: a count of 16 needs a body of 17.
        return dataBytes != 3 || bodySize == data[2] + 1;
    case 0x80:
        return bodySize == 1;
    case 0x0C:
        if (dataBytes != 1)
            return true;
        switch (data[0]) {
        case 0:
        case 5:
        case 6: return bodySize == 4;
        case 7:
        case 8:
        case 9: return bodySize == 4 || bodySize == 7;
        default: return true;
        }
    default:
        return true;
    }
}

int FindReply(const uint8_t* bytes, int count, const uint8_t* request, int requestLength)
{
    // Moving one byte at a time skips echo or noise ahead of a reply; three bytes are needed
    // before L can be read.
    for (int start = 0; start + kReplyHeaderSize <= count; ++start) {
        const uint8_t* frame = bytes + start;
        // The length test comes first, so ReplyIntact never reads a checksum beyond `count`.
        if (start + ReplySize(frame) <= count && BodyFits(request, requestLength, frame[2] + 1) && ReplyIntact(frame))
            return start;
    }
    return -1;
}

const char* ReplyText(uint8_t* reply)
{
    // This writes into the reply: after it, ReplyIntact no longer holds for the same bytes.
    reply[reply[2] + 4] = 0;
    return reinterpret_cast<const char*>(reply + 3);
}

std::string ReplyNumberText(const uint8_t* reply)
{
    const uint32_t raw = uint32_t(reply[3]) | uint32_t(reply[4]) << 8 | uint32_t(reply[5]) << 16
        | uint32_t(reply[6]) << 24;
    // The signed cast makes a set top bit negative: bytes FF FF FF FF give "-1".
    return std::to_string(static_cast<int32_t>(raw));
}

} // namespace LinkFrame

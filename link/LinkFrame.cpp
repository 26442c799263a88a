#include "LinkFrame.h"

namespace LinkFrame {

uint16_t Crc16(const uint8_t* data, int length, uint16_t initial)
{
    uint16_t crc = initial;
    for (int i = 0; i < length; ++i) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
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
    const int covered = reply[2] + 4;
    const uint16_t crc = Crc16(reply, covered, 0xFFFF) ^ 0xFFFF;
    return reply[covered] == (crc & 0xFF) && reply[covered + 1] == (crc >> 8);
}

int FindReply(const uint8_t* bytes, int count)
{
    for (int start = 0; start + kReplyHeaderSize <= count; ++start)
        if (start + ReplySize(bytes + start) <= count && ReplyIntact(bytes + start))
            return start;
    return -1;
}

const char* ReplyText(uint8_t* reply)
{
    reply[reply[2] + 4] = 0;
    return reinterpret_cast<const char*>(reply + 3);
}

std::string ReplyNumberText(const uint8_t* reply)
{
    const uint32_t raw = uint32_t(reply[3]) | uint32_t(reply[4]) << 8 | uint32_t(reply[5]) << 16
        | uint32_t(reply[6]) << 24;
    return std::to_string(static_cast<int32_t>(raw));
}

} // namespace LinkFrame

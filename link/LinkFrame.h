// Frame rules of the meter line: the CRC-16/X-25 checksum, request building and
// reply checking. Pure functions over bytes; the link and its tests share them.
#pragma once

#include "LinkExport.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace LinkFrame {

constexpr int kBufferSize = 555;    // FrameBuffer: request area, then reply area
constexpr int kReplyOffset = 255;   // the reply area starts here
constexpr int kReplyAreaSize = kBufferSize - kReplyOffset;
constexpr int kReplyHeaderSize = 3; // two address bytes and L

// Reflected CCITT polynomial, bits taken from the least significant. Returns the
// register after the last byte, not complemented; callers start at 0xFFFF.
VGLINK_EXPORT uint16_t Crc16(const uint8_t* data, int length, uint16_t initial);

// Writes destination, source, N, command and data from frame[0] and closes the
// frame with the complemented checksum, low byte first. Returns N + 6.
VGLINK_EXPORT int BuildRequest(uint8_t* frame, uint8_t destination, uint8_t source,
                               uint8_t command, std::initializer_list<uint8_t> data);

// Length byte L of a reply whose header is at reply[0..2]; the frame is L + 6 bytes.
inline int ReplySize(const uint8_t* reply) { return reply[2] + 6; }

// Both checksum bytes of a complete reply match its first L + 4 bytes.
VGLINK_EXPORT bool ReplyIntact(const uint8_t* reply);

// Where the earliest whole reply with a good checksum starts among `count`
// bytes, or -1.
VGLINK_EXPORT int FindReply(const uint8_t* bytes, int count);

// The body as a text: the checksum's first byte becomes the terminating zero.
VGLINK_EXPORT const char* ReplyText(uint8_t* reply);

// Body bytes 0..3 as a signed little-endian number in decimal digits.
VGLINK_EXPORT std::string ReplyNumberText(const uint8_t* reply);

} // namespace LinkFrame

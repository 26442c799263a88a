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

// Whether a reply with a body of `bodySize` bytes can answer the request of
// `requestLength` bytes at request[0]: a memory read (0x03) brings exactly
// the bytes it asked for, a password (0x80) one status byte, a numeric
// parameter (0x0C) the width of its number where the parameter has a fixed
// one (0 and 5, 6: 32 bits; totals 7, 8, 9: 4 bytes before version 1.75, 7
// from it). Texts and other parameters may be of any length.
// Without a request (nullptr) every length fits.
VGLINK_EXPORT bool BodyFits(const uint8_t* request, int requestLength, int bodySize);

// Where the earliest whole reply with a good checksum that can answer the
// request starts among `count` bytes, or -1. Without a request (nullptr)
// any such frame is found.
VGLINK_EXPORT int FindReply(const uint8_t* bytes, int count, const uint8_t* request, int requestLength);

// The body as a text: the checksum's first byte becomes the terminating zero.
VGLINK_EXPORT const char* ReplyText(uint8_t* reply);

// Body bytes 0..3 as a signed little-endian number in decimal digits.
VGLINK_EXPORT std::string ReplyNumberText(const uint8_t* reply);

} // namespace LinkFrame

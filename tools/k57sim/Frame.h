// Request and reply frames of the meter line: two address bytes, a length byte,
// the command or body, and the checksum over everything before it.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace k57sim {

struct Request {
    uint8_t destination = 0;
    uint8_t source = 0;
    uint8_t command = 0;
    QByteArray data;
};

// N + 6 bytes; N = data size (at most 249).
QByteArray BuildRequest(const Request& request);
// The request of a complete frame, or nothing when its checksum is wrong.
std::optional<Request> ParseRequest(const QByteArray& frame);
// Length byte L = body size - 1; the body holds 1..256 bytes.
QByteArray BuildReply(uint8_t first, uint8_t second, const QByteArray& body);
// Replaces the checksum's high byte: the low byte still matches.
QByteArray CorruptChecksum(QByteArray frame);

}  // namespace k57sim

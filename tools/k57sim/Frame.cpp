/*
 * Requests and replies share one layout: two address bytes, a length byte, then data. WithChecksum
 * appends the CRC low byte and then the high byte. ParseRequest accepts only frames whose size
 * matches the length byte and whose checksum matches.
 */
#include "Frame.h"

#include "Crc16.h"

#include <stdexcept>
#include <string>

namespace k57sim {
namespace {

QByteArray WithChecksum(QByteArray frame)
{
    const uint16_t crc = Crc16X25(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

}  // namespace

QByteArray BuildRequest(const Request& request)
{
    // With at most 249 data bytes, the whole frame (N + 6 bytes) stays within 255 bytes.
    if (request.data.size() > 249)
        throw std::invalid_argument("k57sim: request data of " + std::to_string(request.data.size()) +
                                    " bytes; expected at most 249");
    QByteArray frame;
    frame.append(char(request.destination));
    frame.append(char(request.source));
    frame.append(char(request.data.size()));
    frame.append(char(request.command));
    frame.append(request.data);
    return WithChecksum(frame);
}

std::optional<Request> ParseRequest(const QByteArray& frame)
{
    // For example, length byte 2 requires exactly 8 bytes: 4 header bytes, 2 data bytes and 2
    // checksum bytes.
    if (frame.size() < 6 || frame.size() != uint8_t(frame[2]) + 6)
        return std::nullopt;
    const QByteArray covered = frame.left(frame.size() - 2);
    const uint16_t crc = Crc16X25(covered);
    if (uint8_t(frame[frame.size() - 2]) != (crc & 0xFF) || uint8_t(frame[frame.size() - 1]) != (crc >> 8))
        return std::nullopt;
    return Request{uint8_t(frame[0]), uint8_t(frame[1]), uint8_t(frame[3]), frame.mid(4, uint8_t(frame[2]))};
}

QByteArray BuildReply(uint8_t first, uint8_t second, const QByteArray& body)
{
    if (body.isEmpty() || body.size() > 256)
        throw std::invalid_argument("k57sim: reply body of " + std::to_string(body.size()) +
                                    " bytes; expected 1..256");
    QByteArray frame;
    frame.append(char(first));
    frame.append(char(second));
    // A 1-byte body is sent with length 0 and a 256-byte body with 255, so every allowed size fits
    // the byte.
    frame.append(char(body.size() - 1));
    frame.append(body);
    return WithChecksum(frame);
}

QByteArray CorruptChecksum(QByteArray frame)
{
    frame[frame.size() - 1] = char(uint8_t(frame[frame.size() - 1]) ^ 0xFF);
    return frame;
}

}  // namespace k57sim

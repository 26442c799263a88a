// Archive time codec: the meter's TIME count (seconds from 1991-10-30 00:00:00,
// counted in standard time) to and from a local calendar moment.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace Oldk57 {

struct TK57DateTime {
    uint8_t Second = 0;
    uint8_t Minute = 0;
    uint8_t Hour = 0;
    uint8_t Day = 1;
    uint8_t Month = 1;
    uint16_t Year = 1993;

    bool operator==(const TK57DateTime&) const = default;
};

// First and one-past-last valid TIME (1993-01-01 00:00:00 and 2100-01-01 00:00:00).
constexpr uint32_t FirstValidTime = 37065600u;
constexpr uint32_t EndValidTime = 3413664000u;

// Decodes without the summer-time hour; nullopt outside the years 1993..2099.
std::optional<TK57DateTime> DecodeTimeRaw(uint32_t time);
// Decodes to local time, adding the hour during summer time.
std::optional<TK57DateTime> DecodeTime(uint32_t time);
// Encodes a local moment; nullopt for an impossible date or a year outside 1993..2099.
std::optional<uint32_t> EncodeTime(const TK57DateTime& moment);
// Calendar-date rule: from the last Sunday of March up to the last Sunday of October.
bool IsSummerTime(int day, int month, int year);

QString DateText(const TK57DateTime& moment);      // dd.MM.yyyy
QString TimeText(const TK57DateTime& moment);      // hh:mm:ss
QString TimeDateText(const TK57DateTime& moment);  // hh:mm:ss dd.MM.yyyy

}  // namespace Oldk57

// Archive moments for tests: a local date and time as TIME, and back as text.
#pragma once

#include "ArchiveTime.h"

#include <cstdint>
#include <string>

inline uint32_t At(int day, int month, int year, int hour, int minute = 0, int second = 0)
{
    return Oldk57::EncodeTime({uint8_t(second), uint8_t(minute), uint8_t(hour), uint8_t(day), uint8_t(month),
                               uint16_t(year)})
        .value();
}

// "hh:mm:ss dd.MM.yyyy", or "invalid".
inline std::string Stamp(int64_t time)
{
    const auto m = Oldk57::DecodeTime(uint32_t(time));
    return m ? Oldk57::TimeDateText(*m).toStdString() : "invalid";
}

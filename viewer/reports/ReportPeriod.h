// The report period from the four entry texts: parts read by position
// (day 1-2, month 4-5, year 7-10; hour 1-2, minute 4-5, second 7-8), so any
// separator works, each a decimal integer that may have leading blanks.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

struct ReportPeriod {
    uint32_t start = 0;
    uint32_t end = 0;
    bool Contains(uint32_t time) const { return start <= time && time <= end; }
};

// A decimal integer with leading blanks allowed; nullopt for anything else.
std::optional<int> ParseEntryInteger(const QString& text);
// The moment of a date and a time text, or nullopt when a part is not an
// integer or the date is impossible or outside the archive's years.
std::optional<uint32_t> EncodeEntryMoment(const QString& date, const QString& time);

// The one check of a period's order for the dialogs, the command line and the
// web view: empty when `start` is not after `end`, else the message (Russian,
// naming both moments, without a full stop) that refuses it.
QString PeriodOrderError(uint32_t start, uint32_t end);

// The period, or the text that says which bound is wrong or that it ends before it begins.
struct PeriodResult {
    std::optional<ReportPeriod> period;
    QString error;
};
PeriodResult ReadPeriod(const QString& startDate, const QString& startTime, const QString& endDate,
                        const QString& endTime);

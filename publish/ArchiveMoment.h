// Moments of archive rows as ISO 8601 text with the UTC offset. The meter
// counts TIME in standard time and its clock runs an hour ahead in summer, so
// the offset is the zone's standard offset plus the summer hour the time
// codec applied: the two local 00:30 of the night summer time ends get
// different offsets and stay distinct instants.
#pragma once

#include "ArchiveTime.h"

#include <QByteArrayView>
#include <QTimeZone>
#include <array>
#include <optional>
#include <string>

class ArchiveMoment {
public:
    explicit ArchiveMoment(const QTimeZone& zone = QTimeZone::systemTimeZone());

    // Appends "2010-12-02T18:52:18+03:00"; false, with nothing appended, for an invalid TIME.
    bool AppendTime(std::string& out, uint32_t time);
    // The meter clock of a current-readings row ("dd.MM.yyyy", "hh:mm:ss");
    // false for text that is no moment of the codec's years (such as "Ошибка").
    bool AppendBoard(std::string& out, QByteArrayView date, QByteArrayView time);
    // The TIME of a meter clock text, for filtering rows by moment.
    static std::optional<uint32_t> BoardTime(QByteArrayView date, QByteArrayView time);
    // "2010-12-02", "2010-12-02T18:52" or "2010-12-02T18:52:18" (a space for
    // the T too), local meter time, as TIME.
    static std::optional<uint32_t> ParseMoment(const QString& text);

private:
    static std::optional<Oldk57::TK57DateTime> ParseBoard(QByteArrayView date, QByteArrayView time);
    void Append(std::string& out, const Oldk57::TK57DateTime& moment, bool summer);
    int StandardOffset(int year);

    QTimeZone m_zone;
    std::array<int, 2100 - 1993> m_offsets;  // seconds east of UTC per year, INT_MIN until asked
};

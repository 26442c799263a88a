/*
 * Turns the period dialog's four entry texts into a checked pair of archive moments. ReadPeriod
 * encodes the start and then the end through EncodeEntryMoment, which reads six parts by position
 * with ParseEntryInteger and hands them to Oldk57::EncodeTime. A pair that encodes is still
 * refused when PeriodOrderError finds the end before the start. The first failure found is the one
 * reported, so a bad start hides any fault in the end.
 */
#include "ReportPeriod.h"

#include "ArchiveTime.h"

std::optional<int> ParseEntryInteger(const QString& text)
{
    qsizetype i = 0;
    // Only plain spaces are skipped, and only in front: "  07" gives 7, while "7 " and an
    // all-blank text give nullopt.
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    const QString digits = text.mid(i);
    if (digits.isEmpty())
        return std::nullopt;
    // Only ASCII digits are let through, with one sign allowed only in the first place; isDigit
    // alone would also accept digits of other scripts. A lone "-" passes this loop, but toInt then
    // fails.
    for (qsizetype k = 0; k < digits.size(); ++k)
        if (!(digits[k].isDigit() && digits[k].unicode() < 128) && !(k == 0 && (digits[k] == u'-' || digits[k] == u'+')))
            return std::nullopt;
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    // toInt also reports failure on overflow, so a number beyond int comes back as nullopt.
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<uint32_t> EncodeEntryMoment(const QString& date, const QString& time)
{
    // A text too short for a part gives an empty mid, which ParseEntryInteger refuses.
    const auto day = ParseEntryInteger(date.mid(0, 2));
    const auto month = ParseEntryInteger(date.mid(3, 2));
    const auto year = ParseEntryInteger(date.mid(6, 4));
    const auto hour = ParseEntryInteger(time.mid(0, 2));
    const auto minute = ParseEntryInteger(time.mid(3, 2));
    const auto second = ParseEntryInteger(time.mid(6, 2));
    if (!day || !month || !year || !hour || !minute || !second)
        return std::nullopt;
    // Parts outside their byte or word would wrap into a valid moment.
    if (*day < 0 || *day > 255 || *month < 0 || *month > 255 || *year < 0 || *year > 65535 || *hour < 0 || *hour > 255
        || *minute < 0 || *minute > 255 || *second < 0 || *second > 255)
        return std::nullopt;
    // Checks of an impossible date or an unsupported year are left to EncodeTime, and its nullopt
    // is returned unchanged.
    return Oldk57::EncodeTime({uint8_t(*second), uint8_t(*minute), uint8_t(*hour), uint8_t(*day), uint8_t(*month),
                               uint16_t(*year)});
}

PeriodResult ReadPeriod(const QString& startDate, const QString& startTime, const QString& endDate,
                        const QString& endTime)
{
    const auto start = EncodeEntryMoment(startDate, startTime);
    if (!start)
        return {std::nullopt, QStringLiteral("Неверные дата или время начала: %1 %2").arg(startDate, startTime)};
    const auto end = EncodeEntryMoment(endDate, endTime);
    if (!end)
        return {std::nullopt, QStringLiteral("Неверные дата или время окончания: %1 %2").arg(endDate, endTime)};
    const QString order = PeriodOrderError(*start, *end);
    if (!order.isEmpty())
        return {std::nullopt, order + QStringLiteral(": отчет не составлен.")};
    return {ReportPeriod{*start, *end}, {}};
}

QString PeriodOrderError(uint32_t start, uint32_t end)
{
    // Equal bounds pass, so a period of a single moment is allowed.
    if (start <= end)
        return {};
    const auto text = [](uint32_t time) {
        const auto moment = Oldk57::DecodeTime(time);
        // A bound that cannot be decoded is shown as its raw number, so the message still names
        // it.
        return moment ? Oldk57::DateText(*moment) + QLatin1Char(' ') + Oldk57::TimeText(*moment) : QString::number(time);
    };
    // The end fills %1 and the start %2, matching the order of the message.
    return QStringLiteral("Конец периода (%1) раньше его начала (%2)").arg(text(end), text(start));
}

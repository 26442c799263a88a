/*
 * Reads the query items from and to into a WebPeriod. Each text is turned from the fields' dotted
 * form into ISO by IsoMoment, parsed by ArchiveMoment::ParseMoment, and then both ends are checked
 * together by PeriodProblem. ReportEntryText goes the other way and writes a TIME in the report
 * entry form.
 */
#include "WebPeriod.h"

#include "ArchiveMoment.h"
#include "ArchiveTime.h"
#include "ReportPeriod.h"

#include <QRegularExpression>

namespace {

// "dd.mm.yyyy[ hh:mm[:ss]]" as "yyyy-mm-dd[Thh:mm[:ss]]"; other text as it is.
QString IsoMoment(const QString& text)
{
    // Example: "05.03.2021 14:30" becomes "2021-03-05T14:30". Either a space or a 'T' may separate
    // the date from the time.
    static const QRegularExpression dotted(QStringLiteral("^(\\d{2})\\.(\\d{2})\\.(\\d{4})(?:[ T](\\d{2}:\\d{2}(?::\\d{2})?))?$"));
    const auto m = dotted.match(text);
    if (!m.hasMatch())
        return text;
    QString iso = m.captured(3) + QLatin1Char('-') + m.captured(2) + QLatin1Char('-') + m.captured(1);
    if (m.hasCaptured(4))
        iso += QLatin1Char('T') + m.captured(4);
    return iso;
}

}  // namespace

QString PeriodProblem(std::optional<uint32_t> from, std::optional<uint32_t> to, bool bothNeeded)
{
    // Only reports need both ends. Pages, exports and charts accept an open end.
    if (bothNeeded && (!from || !to))
        return QStringLiteral("Для отчета нужны оба конца периода: «с» и «по»");
    // The order is checked only when both ends are given. A non-empty message gets a closing dot.
    const QString order = from && to ? PeriodOrderError(*from, *to) : QString();
    return order.isEmpty() ? order : order + QLatin1Char('.');
}

WebPeriodResult ReadWebPeriod(const QUrlQuery& query)
{
    WebPeriodResult r;
    WebPeriod period;
    for (const char* name : {"from", "to"}) {
        const bool from = qstrcmp(name, "from") == 0;
        // An absent item, or one that is blank after trimming, leaves that end of the period open.
        const QString text = query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).trimmed();
        if (text.isEmpty())
            continue;
        const auto time = ArchiveMoment::ParseMoment(IsoMoment(text));
        if (!time) {
            r.error = QStringLiteral("«%1»: \"%2\" — не дата и время архива (дд.мм.гггг чч:мм:сс, годы 1993..2099)")
                          .arg(from ? QStringLiteral("с") : QStringLiteral("по"), text.left(40));
            return r;
        }
        (from ? period.from : period.to) = time;
        (from ? period.fromText : period.toText) = text;
    }
    // The period is set only when there is no error, so callers test `period`, not `error`.
    r.error = PeriodProblem(period.from, period.to, false);
    if (r.error.isEmpty())
        r.period = period;
    return r;
}

QString ReportEntryText(uint32_t time)
{
    const auto m = Oldk57::DecodeTime(time);
    // A TIME that cannot be decoded gives an empty string.
    return m ? Oldk57::DateText(*m) + QLatin1Char(' ') + Oldk57::TimeText(*m) : QString();
}

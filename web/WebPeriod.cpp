#include "WebPeriod.h"

#include "ArchiveMoment.h"

WebPeriodResult ReadWebPeriod(const QUrlQuery& query)
{
    WebPeriodResult r;
    WebPeriod period;
    for (const char* name : {"from", "to"}) {
        const QString key = QString::fromLatin1(name);
        const QString text = query.queryItemValue(key, QUrl::FullyDecoded).trimmed();
        if (text.isEmpty())
            continue;
        const auto time = ArchiveMoment::ParseMoment(text);
        if (!time) {
            r.error = QStringLiteral("%1: \"%2\" is not a moment of the archives (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], years 1993..2099)")
                          .arg(key, text.left(40));
            return r;
        }
        (key == QLatin1String("from") ? period.from : period.to) = time;
        (key == QLatin1String("from") ? period.fromText : period.toText) = text;
    }
    if (period.from && period.to && *period.from > *period.to) {
        r.error = QStringLiteral("the period ends before it begins");
        return r;
    }
    r.period = period;
    return r;
}

QString ReportEntryText(const QString& moment)
{
    // "YYYY-MM-DD" then "THH:MM[:SS]" (or a space for the T).
    const QString date = moment.left(10);
    QString time = moment.mid(11);
    if (time.isEmpty())
        time = QStringLiteral("00:00:00");
    else if (time.size() == 5)
        time += QStringLiteral(":00");
    return QStringLiteral("%1.%2.%3 %4").arg(date.mid(8, 2), date.mid(5, 2), date.left(4), time);
}

/*
 * Reads the program folder's health table and renders it either as one text line per meter or as
 * an indented JSON document. The return value says whether all meters are well or some need
 * attention. StatusReport takes the moment and an output string, so it can be given any "now".
 * RunStatusReport uses the current time and writes the result to standard output.
 */
#include "StatusReport.h"

#include "HealthTable.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

QString Local(const QDateTime& moment)
{
    // A moment that never happened (invalid) is shown as "—". Others are shown in local time to
    // the minute.
    return moment.isValid() ? moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("—");
}

QString Line(const MeterHealth& m)
{
    QStringList parts{m.serial, m.name, m.port.isEmpty() ? QStringLiteral("—") : m.port};
    // Without a state the meter has never been polled, so no reading, attempt or failure count is
    // shown.
    if (!m.state) {
        parts << QStringLiteral("опросов не было");
    } else {
        const MeterState& s = *m.state;
        parts << QStringLiteral("прочитан: %1").arg(Local(s.lastCompleted));
        QString result = PollResultText(s.lastResult);
        if (!s.reason.isEmpty())
            result += QStringLiteral(" (%1)").arg(s.reason);
        parts << QStringLiteral("последняя попытка %1: %2").arg(Local(s.lastAttempt), result);
        parts << QStringLiteral("ошибок подряд: %1").arg(s.failuresInRow);
    }
    // Overdue takes precedence. A meter that is not overdue and not automatic is shown as "не по
    // расписанию".
    parts << (m.overdue ? QStringLiteral("ПРОСРОЧЕН") : m.plan.automatic ? QStringLiteral("в срок")
                                                                          : QStringLiteral("не по расписанию"));
    // Only the newest fault event is shown.
    if (const auto fault = m.NewestFault())
        parts << QStringLiteral("событие %1: %2").arg(fault->second.newestMoment, fault->second.newestText);
    if (m.state && !m.state->sinkWaiting.empty()) {
        QStringList sinks;
        for (const auto& [name, rows] : m.state->sinkWaiting)
            sinks << QStringLiteral("%1 %2").arg(name).arg(rows);
        parts << QStringLiteral("ждут отправки: ") + sinks.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral("; "));
}

}  // namespace

int StatusReport(const QString& programFolder, bool json, const QDateTime& now, QString* out)
{
    const HealthTable table = ReadHealthTable(programFolder, now);
    if (json) {
        QJsonArray meters;
        for (const MeterHealth& m : table.meters)
            meters.append(m.ToJson());
        // "now" goes out as UTC in ISO form. The text form has no header line and carries neither
        // the time nor the site.
        const QJsonObject document{{"now", now.toUTC().toString(Qt::ISODate)}, {"graceMinutes", table.graceMinutes},
                                   {"site", table.site}, {"allWell", table.AllWell()}, {"meters", meters}};
        *out = QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
    } else {
        out->clear();
        for (const MeterHealth& m : table.meters)
            *out += Line(m) + QLatin1Char('\n');
    }
    // The code depends only on the table, the same for text and JSON.
    return table.AllWell() ? kStatusAllWell : kStatusAttention;
}

int RunStatusReport(const QString& programFolder, bool json)
{
    QString text;
    const int code = StatusReport(programFolder, json, QDateTime::currentDateTime(), &text);
    // Standard output gets UTF-8 whatever the locale, unlike PrintLine's local encoding on
    // standard error.
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return code;
}

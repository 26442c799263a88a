/*
 * Renders the poll-health page as HTML: a summary paragraph, a table of ten columns with one row
 * per meter, and a meta refresh. Text taken from the table goes through Escaped before it is
 * inserted, while fixed markup is added as it stands. Row fills seven cells after serial, name and
 * port for a polled meter, or one spanning cell for a meter never polled. StatusPageReply reads
 * the health table at the current moment and returns the page as a 200 reply.
 */
#include "StatusPage.h"

#include "WebHtml.h"

#include <QUrl>

namespace {

// The page is put together as text; each piece of it escaped as it is added.
QString EscapedText(const QString& text)
{
    // Escaped yields bytes; they are turned back into a QString so they can be joined with the
    // QString markup.
    return QString::fromUtf8(Escaped(text));
}

// Also the content of the page's meta refresh tag, built in StatusPageHtml.
constexpr int kRefreshSeconds = 30;

QString Local(const QDateTime& moment)
{
    // An invalid moment, such as a meter never completed, shows as a dash.
    return moment.isValid() ? moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QStringLiteral("—");
}

// "2010-12-02T18:52:18+03:00" as the meter's own date and time.
QString Moment(const QString& iso)
{
    const QDateTime moment = QDateTime::fromString(iso, Qt::ISODate);
    // The offset is kept rather than converted to local time: "2010-12-02T18:52:18+03:00" shows as
    // "02.12.2010 18:52".
    return moment.isValid() ? moment.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QStringLiteral("—");
}

QString Cell(const QString& text, const QString& cls = {})
{
    // The class name goes in unescaped; the callers pass fixed names only.
    return (cls.isEmpty() ? QStringLiteral("<td>") : QStringLiteral("<td class=\"%1\">").arg(cls)) + EscapedText(text) +
           QStringLiteral("</td>");
}

QString Row(const MeterHealth& m)
{
    QStringList marks;
    if (m.overdue)
        marks << QStringLiteral("<span class=\"mark overdue\">просрочен</span>");
    if (m.failing)
        marks << QStringLiteral("<span class=\"mark failing\">ошибка</span>");
    // The serial is percent-encoded for the path, then the whole href is escaped for the
    // attribute: serial "12 34" gives /meter/12%2034/hourly.
    const QString href = QStringLiteral("/meter/") + QString::fromLatin1(QUrl::toPercentEncoding(m.serial)) + QStringLiteral("/hourly");
    QString html = QStringLiteral("<tr%1><td><a href=\"%2\">%3</a> %4</td>")
                       .arg(m.NeedsAttention() ? QStringLiteral(" class=\"attention\"") : QString(), EscapedText(href),
                            EscapedText(m.serial), marks.join(QLatin1Char(' ')));
    html += Cell(m.name) + Cell(m.port);
    if (!m.state) {
        // Seven columns fill the row out to the ten in the header.
        html += QStringLiteral("<td colspan=\"7\">опросов не было</td></tr>\n");
        return html;
    }
    const MeterState& s = *m.state;
    html += Cell(Local(s.lastCompleted), QStringLiteral("when"));
    QString result = PollResultText(s.lastResult);
    if (!s.reason.isEmpty())
        result += QStringLiteral(": ") + s.reason;
    html += Cell(Local(s.lastAttempt) + QStringLiteral(", ") + result);
    html += Cell(QString::number(s.failuresInRow));
    // Overdue wins; otherwise an automatic plan shows as in time, and any other plan as
    // unscheduled.
    html += Cell(m.overdue ? QStringLiteral("просрочен") : m.plan.automatic ? QStringLiteral("в срок") : QStringLiteral("не по расписанию"));
    const auto fault = m.NewestFault();
    // The newest fault's own moment and its text, or an empty cell when there is none.
    html += Cell(fault ? Moment(fault->second.newestMoment) + QStringLiteral(" ") + fault->second.newestText : QString());
    QStringList newest;
    // The letters follow the state's table order, index k matching newest[k].
    const char* const letters[kStateTables] = {"C", "H", "D", "M"};
    for (int k = 0; k < kStateTables; ++k)
        newest << QStringLiteral("%1 %2").arg(QLatin1String(letters[k]), Moment(s.newest[size_t(k)]));
    // Joined with line feeds before escaping and only then replaced with <br>, so the break tags
    // are not escaped themselves.
    html += QStringLiteral("<td class=\"when\">") + EscapedText(newest.join(QLatin1Char('\n'))).replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
            QStringLiteral("</td>");
    QStringList sinks;
    for (const auto& [name, rows] : s.sinkWaiting)
        sinks << QStringLiteral("%1: %2").arg(name).arg(rows);
    html += Cell(sinks.join(QStringLiteral(", "))) + QStringLiteral("</tr>\n");
    return html;
}

}  // namespace

QByteArray StatusPageHtml(const HealthTable& table)
{
    // Counted over all meters for the summary line, before any rows are written.
    int attention = 0;
    for (const MeterHealth& m : table.meters)
        attention += m.NeedsAttention() ? 1 : 0;
    QString body = QStringLiteral("<header><a href=\"/\">Приборы</a> › <h1>Состояние опроса</h1></header>\n<p>") +
                   EscapedText(QStringLiteral("Приборов: %1, требуют внимания: %2. Запас срока: %3 мин. Обновлено %4.")
                               .arg(table.meters.size())
                               .arg(attention)
                               .arg(table.graceMinutes)
                               .arg(Local(table.now))) +
                   QStringLiteral("</p>\n<div class=\"list\"><table id=\"health\"><thead><tr><th>Номер</th><th>Прибор</th>"
                                  "<th>Порт</th><th>Последний опрос</th><th>Последняя попытка</th><th>Ошибок подряд</th>"
                                  "<th>Срок</th><th>Последнее аварийное событие</th><th>Новейшие записи</th>"
                                  "<th>Ждут отправки</th></tr></thead><tbody>\n");
    // Rows come in the order AttentionFirst gives.
    for (const MeterHealth* m : AttentionFirst(table))
        body += Row(*m);
    // With no meters, one cell spans all ten columns.
    if (table.meters.empty())
        body += QStringLiteral("<tr><td colspan=\"10\">Нет приборов</td></tr>\n");
    body += QStringLiteral("</tbody></table></div>\n");
    const QByteArray refresh = "<meta http-equiv=\"refresh\" content=\"" + QByteArray::number(kRefreshSeconds) + "\">";
    // The refresh tag is handed to Document as extra head text.
    return Document(QStringLiteral("Состояние опроса"), {body.toUtf8()}, refresh.constData());
}

WebReply StatusPageReply(const QString& programFolder)
{
    return WebReply{200, "text/html; charset=utf-8", StatusPageHtml(ReadHealthTable(programFolder, QDateTime::currentDateTime())),
                    {}};
}

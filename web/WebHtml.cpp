#include "WebHtml.h"

#include "ArchiveExport.h"

#include <QUrl>
#include <algorithm>

namespace {

const char* const kTitles[] = {"Текущие значения", "Часовой архив", "Суточный архив", "Аварийный журнал"};
const int kSizes[] = {25, 50, 100, 200, 500};

QString Title(ArchiveKind kind)
{
    return QString::fromUtf8(kTitles[int(kind)]);
}

// The serial as a path segment of an address, escaped for an attribute.
QString MeterPath(const WebMeter& meter)
{
    return QStringLiteral("/meter/") + QString::fromLatin1(QUrl::toPercentEncoding(meter.serial));
}

QString KindPath(const WebMeter& meter, ArchiveKind kind)
{
    return MeterPath(meter) + QLatin1Char('/') + QString::fromLatin1(ArchiveFiles::Table(kind).name);
}

QString Query(const WebPeriod& period, int page = 0, int size = 0)
{
    QStringList items;
    const auto add = [&](const char* key, const QString& value) {
        items << QString::fromLatin1(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    if (!period.fromText.isEmpty())
        add("from", period.fromText);
    if (!period.toText.isEmpty())
        add("to", period.toText);
    if (page > 0)
        add("page", QString::number(page));
    if (size > 0)
        add("size", QString::number(size));
    return items.isEmpty() ? QString() : QLatin1Char('?') + items.join(QLatin1Char('&'));
}

QByteArray Document(const QString& title, const QString& body, const QString& scripts = {})
{
    return (QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                           "<title>%1</title><link rel=\"stylesheet\" href=\"/static/style.css\">%3</head>\n"
                           "<body>%2</body></html>\n")
                .arg(Escaped(title), body, scripts))
        .toUtf8();
}

QString Header(const WebMeter& meter)
{
    return QStringLiteral("<header><a href=\"/\">Приборы</a> › <h1>%1</h1> <span class=\"port\">%2</span></header>\n")
        .arg(Escaped(meter.name), Escaped(meter.port));
}

QString Tabs(const WebMeter& meter, const QString& active)
{
    QString html = QStringLiteral("<nav class=\"tabs\">");
    for (int k = 0; k < kArchiveKinds; ++k) {
        const auto kind = ArchiveKind(k);
        const QString word = QString::fromLatin1(ArchiveFiles::Table(kind).name);
        html += QStringLiteral("<a href=\"%1\"%2>%3</a>")
                    .arg(Escaped(KindPath(meter, kind)), word == active ? QStringLiteral(" class=\"active\"") : QString(),
                         Escaped(Title(kind)));
    }
    for (ArchiveKind kind : {ArchiveKind::Hourly, ArchiveKind::Daily}) {
        const QString id = QStringLiteral("chart-") + QString::fromLatin1(ArchiveFiles::Table(kind).name);
        html += QStringLiteral("<a href=\"%1/chart\"%2>График: %3</a>")
                    .arg(Escaped(KindPath(meter, kind)), id == active ? QStringLiteral(" class=\"active\"") : QString(),
                         Escaped(Title(kind).toLower()));
    }
    return html + QStringLiteral("</nav>\n");
}

QString PeriodInputs(const WebPeriod& period)
{
    return QStringLiteral("<label>с <input type=\"datetime-local\" step=\"1\" name=\"from\" value=\"%1\"></label> "
                          "<label>по <input type=\"datetime-local\" step=\"1\" name=\"to\" value=\"%2\"></label> ")
        .arg(Escaped(period.fromText), Escaped(period.toText));
}

QString Rows(const ArchivePageRows& rows)
{
    // Appended piece by piece: the page's largest part, built for every refresh.
    QString html;
    html.reserve(qsizetype(rows.rows.size()) * (32 + rows.labels.size() * 24));
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        html += QStringLiteral("<tr data-rec=\"");
        html += QString::number(rows.recNos[r]);
        html += QStringLiteral("\">");
        for (const QString& cell : rows.rows[r]) {
            html += QStringLiteral("<td>");
            html += Escaped(cell);
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
    }
    return html;
}

}  // namespace

QString Escaped(const QString& text)
{
    // Most cells are plain numbers: handed back as they are.
    const auto special = [](QChar c) { return c == u'<' || c == u'>' || c == u'&' || c == u'"' || c == u'\''; };
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QByteArray MeterListHtml(const std::vector<MeterListEntry>& meters, const QString& search)
{
    QString body = QStringLiteral("<header><h1>Приборы</h1></header>\n"
                                  "<form class=\"filter\" method=\"get\" action=\"/\"><input type=\"search\" name=\"q\" "
                                  "value=\"%1\" placeholder=\"Заводской номер, имя, порт\" autofocus> "
                                  "<button>Найти</button></form>\n"
                                  "<table id=\"meters\"><thead><tr><th>Номер</th><th>Прибор</th><th>Тип</th><th>Порт</th>"
                                  "<th>Последний опрос</th><th>Последние текущие значения</th></tr></thead><tbody>\n")
                       .arg(Escaped(search));
    for (const MeterListEntry& e : meters) {
        QString readings;
        for (qsizetype i = 0; i < e.readings.size(); ++i)
            readings += QStringLiteral("<span class=\"reading\"><b>%1</b> %2</span> ").arg(Escaped(e.readingLabels[i]), Escaped(e.readings[i]));
        if (!e.problem.isEmpty())
            readings = QStringLiteral("<span class=\"problem\">%1</span>").arg(Escaped(e.problem));
        body += QStringLiteral("<tr><td><a href=\"%1\">%2</a></td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td></tr>\n")
                    .arg(Escaped(KindPath(e.meter, ArchiveKind::Hourly)), Escaped(e.meter.serial), Escaped(e.meter.name))
                    .arg(e.meter.settings.DeviceType)
                    .arg(Escaped(e.meter.port), Escaped(e.lastPoll), readings);
    }
    if (meters.empty())
        body += QStringLiteral("<tr><td colspan=\"6\">Нет приборов</td></tr>\n");
    body += QStringLiteral("</tbody></table>\n");
    return Document(QStringLiteral("Приборы"), body);
}

QByteArray TableHtml(const TableView& v, bool rowsOnly)
{
    const QString rows = Rows(v.rows);
    if (rowsOnly)
        return rows.toUtf8();
    const PageRequest& r = v.request;
    const QString path = KindPath(v.meter, v.kind);
    QString body = Header(v.meter) + Tabs(v.meter, QString::fromLatin1(ArchiveFiles::Table(v.kind).name));

    QString sizes;
    for (int s : kSizes)
        sizes += QStringLiteral("<option%1>%2</option>").arg(s == r.size ? QStringLiteral(" selected") : QString()).arg(s);
    body += QStringLiteral("<form class=\"filter\" method=\"get\" action=\"%1\">%2"
                           "<label>строк <select name=\"size\">%3</select></label> <button>Показать</button></form>\n")
                .arg(Escaped(path), PeriodInputs(r.period), sizes);

    const int pages = std::max(1, (v.rows.matching + r.size - 1) / r.size);
    QString pager = QStringLiteral("<div class=\"pager\">");
    if (r.page > 1)
        pager += QStringLiteral("<a href=\"%1\" rel=\"prev\">« новее</a> ").arg(Escaped(path + Query(r.period, r.page - 1, r.size)));
    pager += QStringLiteral("<span>страница %1 из %2, строк %3</span>").arg(r.page).arg(pages).arg(v.rows.matching);
    if (r.page < pages)
        pager += QStringLiteral(" <a href=\"%1\" rel=\"next\">старее »</a>").arg(Escaped(path + Query(r.period, r.page + 1, r.size)));
    pager += QStringLiteral(" · <a href=\"%1\">CSV</a> <a href=\"%2\">JSON</a></div>\n")
                 .arg(Escaped(path + QStringLiteral("/export.csv") + Query(r.period)),
                      Escaped(path + QStringLiteral("/export.json") + Query(r.period)));
    body += pager;

    if (!v.problem.isEmpty())
        body += QStringLiteral("<p class=\"problem\">%1</p>\n").arg(Escaped(v.problem));
    QString head;
    for (const QString& label : v.rows.labels)
        head += QStringLiteral("<th>") + Escaped(label) + QStringLiteral("</th>");
    // The newest page of an unfiltered table takes in appended rows by itself.
    const bool live = r.page == 1 && !r.period.to;
    body += QStringLiteral("<div class=\"grid\"><table id=\"rows\" data-kind=\"%1\" data-count=\"%2\" data-live=\"%3\" "
                           "data-state=\"%4\" data-rows=\"%5\"><thead><tr>%6</tr></thead><tbody>\n%7</tbody></table></div>\n")
                .arg(QString::fromLatin1(ArchiveFiles::Table(v.kind).name))
                .arg(v.rows.tableRows)
                .arg(live ? 1 : 0)
                .arg(Escaped(MeterPath(v.meter) + QStringLiteral("/state")),
                     Escaped(path + QStringLiteral("/rows") + Query(r.period, 1, r.size)), head, rows);
    body += QStringLiteral("<p id=\"fresh\" hidden><a href=\"%1\">Новые строки: <span></span>. Показать</a></p>\n")
                .arg(Escaped(path + Query(r.period, 1, r.size)));

    const bool events = v.kind == ArchiveKind::Events;
    body += QStringLiteral("<form class=\"report\" method=\"get\" action=\"%1/report.pdf\" target=\"_blank\"><b>Отчет (PDF)</b> %2"
                           "<button>Сформировать</button></form>\n")
                .arg(Escaped(path),
                     events ? QStringLiteral("<label>записи с <input type=\"number\" min=\"1\" name=\"first\"></label> "
                                             "<label>по <input type=\"number\" min=\"1\" name=\"last\"></label> ")
                            : PeriodInputs(r.period));
    return Document(v.meter.name + QStringLiteral(" — ") + Title(v.kind), body,
                    QStringLiteral("<script src=\"/static/app.js\" defer></script>"));
}

QByteArray ChartHtml(const WebMeter& meter, ArchiveKind kind, const WebPeriod& period)
{
    const QString path = KindPath(meter, kind) + QStringLiteral("/chart");
    QString body = Header(meter) + Tabs(meter, QStringLiteral("chart-") + QString::fromLatin1(ArchiveFiles::Table(kind).name));
    body += QStringLiteral("<form class=\"filter\" method=\"get\" action=\"%1\">%2<button>Показать</button></form>\n")
                .arg(Escaped(path), PeriodInputs(period));
    body += QStringLiteral("<div class=\"chart\"><canvas id=\"chart\" data-source=\"%1\"></canvas></div>\n"
                           "<p id=\"chart-problem\" class=\"problem\" hidden></p>\n")
                .arg(Escaped(path + QStringLiteral(".json") + Query(period)));
    return Document(meter.name + QStringLiteral(" — график"), body,
                    QStringLiteral("<script src=\"/static/chart.js\" defer></script><script src=\"/static/app.js\" defer></script>"));
}

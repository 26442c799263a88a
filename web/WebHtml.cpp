#include "WebHtml.h"

#include "ArchiveExport.h"
#include "MeterNode.h"

#include <QUrl>
#include <algorithm>
#include <optional>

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

QString Header(const WebMeter& meter)
{
    return QStringLiteral("<header><a href=\"/\">Приборы</a> › <h1>") + Escaped(meter.name) + QStringLiteral("</h1> <span class=\"port\">") +
           Escaped(meter.port) + QStringLiteral("</span></header>\n");
}

QString Tabs(const WebMeter& meter, const QString& active)
{
    QString html = QStringLiteral("<nav class=\"tabs\">");
    const auto tab = [&](const QString& href, bool isActive, const QString& text) {
        html += QStringLiteral("<a href=\"") + Escaped(href) + (isActive ? QStringLiteral("\" class=\"active\">") : QStringLiteral("\">")) +
                Escaped(text) + QStringLiteral("</a>");
    };
    for (int k = 0; k < kArchiveKinds; ++k) {
        const auto kind = ArchiveKind(k);
        tab(KindPath(meter, kind), QString::fromLatin1(ArchiveFiles::Table(kind).name) == active, Title(kind));
    }
    for (ArchiveKind kind : {ArchiveKind::Hourly, ArchiveKind::Daily})
        tab(KindPath(meter, kind) + QStringLiteral("/chart"), QStringLiteral("chart-") + QString::fromLatin1(ArchiveFiles::Table(kind).name) == active,
            QStringLiteral("График: ") + Title(kind).toLower());
    return html + QStringLiteral("</nav>\n");
}

// A moment of the period as the fields show it, whatever the browser's language.
QString FieldText(const std::optional<uint32_t>& time, const QString& given)
{
    return time ? ReportEntryText(*time) : given;
}

QString PeriodInputs(const WebPeriod& period)
{
    // Text fields, not the browser's date inputs: those follow the browser's
    // locale (mm/dd/yyyy, AM/PM), the site writes dates as the viewer does.
    const QString field = QStringLiteral(" <input type=\"text\" inputmode=\"numeric\" size=\"19\" maxlength=\"19\" "
                                         "pattern=\"\\d{2}\\.\\d{2}\\.\\d{4}( \\d{2}:\\d{2}(:\\d{2})?)?\" "
                                         "placeholder=\"дд.мм.гггг чч:мм:сс\" title=\"дд.мм.гггг чч:мм:сс\" name=\"");
    return QStringLiteral("<label>с") + field + QStringLiteral("from\" value=\"") + Escaped(FieldText(period.from, period.fromText)) +
           QStringLiteral("\"></label> <label>по") + field + QStringLiteral("to\" value=\"") +
           Escaped(FieldText(period.to, period.toText)) + QStringLiteral("\"></label> ");
}

QString Rows(const ArchivePageRows& rows, bool recordNumbers)
{
    // Appended piece by piece: the page's largest part, built for every refresh.
    QString html;
    html.reserve(qsizetype(rows.rows.size()) * (32 + rows.labels.size() * 24));
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        const QString number = QString::number(rows.recNos[r]);
        html += QStringLiteral("<tr data-rec=\"");
        html += number;
        html += QStringLiteral("\">");
        if (recordNumbers) {
            html += QStringLiteral("<td class=\"rec\">");
            html += number;
            html += QStringLiteral("</td>");
        }
        for (const QString& cell : rows.rows[r]) {
            html += QStringLiteral("<td>");
            AppendEscaped(html, cell);
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
    }
    return html;
}

}  // namespace

QByteArray Document(const QString& title, const QString& body, const QString& scripts)
{
    return (QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                           "<title>") +
            Escaped(title) + QStringLiteral("</title><link rel=\"stylesheet\" href=\"/static/style.css\">") + scripts +
            QStringLiteral("</head>\n<body>") + body + QStringLiteral("</body></html>\n"))
        .toUtf8();
}


void AppendEscaped(QString& out, const QString& text)
{
    // Runs of plain characters are appended whole: most cells are numbers.
    const QStringView view(text);
    qsizetype plain = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        QLatin1String entity;
        switch (view[i].unicode()) {
        case u'<': entity = QLatin1String("&lt;"); break;
        case u'>': entity = QLatin1String("&gt;"); break;
        case u'&': entity = QLatin1String("&amp;"); break;
        case u'"': entity = QLatin1String("&quot;"); break;
        case u'\'': entity = QLatin1String("&#39;"); break;
        default: continue;
        }
        out += view.mid(plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out += view.mid(plain);
}

QString Escaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    AppendEscaped(out, text);
    return out;
}

QByteArray RefusalHtml(const QString& text)
{
    return Document(QStringLiteral("Ошибка"), QStringLiteral("<header><a href=\"/\">Приборы</a></header>\n<p class=\"problem\">") +
                                               Escaped(text) + QStringLiteral("</p>\n"));
}

QByteArray MeterListHtml(const std::vector<MeterListEntry>& meters, const QString& search)
{
    QString body = QStringLiteral("<header><h1>Приборы</h1> <a href=\"/status\">Состояние опроса</a></header>\n"
                                  "<form class=\"filter\" method=\"get\" action=\"/\"><input type=\"search\" name=\"q\" value=\"") +
                   Escaped(search) +
                   QStringLiteral("\" placeholder=\"Заводской номер, имя, порт\" autofocus> <button>Найти</button></form>\n"
                                  "<div class=\"list\"><table id=\"meters\"><thead><tr><th>Номер</th><th>Прибор</th><th>Тип</th><th>Порт</th>"
                                  "<th>Последний опрос</th><th>Последние текущие значения</th></tr></thead><tbody>\n");
    for (const MeterListEntry& e : meters) {
        QString readings;
        for (qsizetype i = 0; i < e.readings.size(); ++i)
            readings += QStringLiteral("<span class=\"reading\"><b>") + Escaped(e.readingLabels[i]) + QStringLiteral("</b> ") +
                        Escaped(e.readings[i]) + QStringLiteral("</span> ");
        if (!e.problem.isEmpty())
            readings = QStringLiteral("<span class=\"problem\">") + Escaped(e.problem) + QStringLiteral("</span>");
        body += QStringLiteral("<tr><td><a href=\"") + Escaped(KindPath(e.meter, ArchiveKind::Hourly)) + QStringLiteral("\">") +
                Escaped(e.meter.serial) + QStringLiteral("</a></td><td>") + Escaped(e.meter.name) + QStringLiteral("</td><td>") +
                Escaped(MeterKindText(e.meter.settings.DeviceType)) + QStringLiteral("</td><td>") + Escaped(e.meter.port) +
                QStringLiteral("</td><td class=\"when\">") + Escaped(e.lastPoll) + QStringLiteral("</td><td class=\"readings\">") +
                readings + QStringLiteral("</td></tr>\n");
    }
    if (meters.empty())
        body += QStringLiteral("<tr><td colspan=\"6\">Нет приборов</td></tr>\n");
    body += QStringLiteral("</tbody></table></div>\n");
    return Document(QStringLiteral("Приборы"), body);
}

QByteArray TableHtml(const TableView& v, bool rowsOnly)
{
    const bool events = v.kind == ArchiveKind::Events;
    const QString rows = Rows(v.rows, events);
    if (rowsOnly)
        return rows.toUtf8();
    const PageRequest& r = v.request;
    const QString path = KindPath(v.meter, v.kind);
    QString body = Header(v.meter) + Tabs(v.meter, QString::fromLatin1(ArchiveFiles::Table(v.kind).name));

    QString sizes;
    for (int s : kSizes)
        sizes += (s == r.size ? QStringLiteral("<option selected>") : QStringLiteral("<option>")) + QString::number(s) +
                 QStringLiteral("</option>");
    body += QStringLiteral("<form class=\"filter\" method=\"get\" action=\"") + Escaped(path) + QStringLiteral("\">") +
            PeriodInputs(r.period) + QStringLiteral("<label>строк <select name=\"size\">") + sizes +
            QStringLiteral("</select></label> <button>Показать</button></form>\n");

    const int pages = std::max(1, (v.rows.matching + r.size - 1) / r.size);
    QString pager = QStringLiteral("<div class=\"pager\">");
    if (r.page > 1)
        pager += QStringLiteral("<a href=\"") + Escaped(path + Query(r.period, r.page - 1, r.size)) + QStringLiteral("\" rel=\"prev\">« новее</a> ");
    pager += QStringLiteral("<span>страница ") + QString::number(r.page) + QStringLiteral(" из <span id=\"pages\">") +
             QString::number(pages) + QStringLiteral("</span>, строк <span id=\"matching\">") + QString::number(v.rows.matching) +
             QStringLiteral("</span></span>");
    if (r.page < pages)
        pager += QStringLiteral(" <a href=\"") + Escaped(path + Query(r.period, r.page + 1, r.size)) + QStringLiteral("\" rel=\"next\">старее »</a>");
    pager += QStringLiteral(" · <a href=\"") + Escaped(path + QStringLiteral("/export.csv") + Query(r.period)) + QStringLiteral("\">CSV</a> <a href=\"") +
             Escaped(path + QStringLiteral("/export.json") + Query(r.period)) + QStringLiteral("\">JSON</a></div>\n");
    body += pager;

    if (!v.problem.isEmpty())
        body += QStringLiteral("<p class=\"problem\">") + Escaped(v.problem) + QStringLiteral("</p>\n");
    QString head = events ? QStringLiteral("<th>№ записи</th>") : QString();
    for (const QString& label : v.rows.labels)
        head += QStringLiteral("<th>") + Escaped(label) + QStringLiteral("</th>");
    // The newest page of an unfiltered table takes in appended rows by itself.
    const bool live = r.page == 1 && !r.period.to;
    body += QStringLiteral("<div class=\"grid\"><table id=\"rows\" data-kind=\"") + QString::fromLatin1(ArchiveFiles::Table(v.kind).name) +
            QStringLiteral("\" data-count=\"") + QString::number(v.rows.tableRows) + QStringLiteral("\" data-size=\"") +
            QString::number(r.size) + QStringLiteral("\" data-live=\"") + (live ? QLatin1Char('1') : QLatin1Char('0')) +
            QStringLiteral("\" data-state=\"") + Escaped(MeterPath(v.meter) + QStringLiteral("/state")) + QStringLiteral("\" data-rows=\"") +
            Escaped(path + QStringLiteral("/rows") + Query(r.period, 1, r.size)) + QStringLiteral("\"><thead><tr>") + head +
            QStringLiteral("</tr></thead><tbody>\n") + rows + QStringLiteral("</tbody></table></div>\n");
    body += QStringLiteral("<p id=\"fresh\" hidden><a href=\"") + Escaped(path + Query(r.period, 1, r.size)) +
            QStringLiteral("\">Новые строки: <span></span>. Показать</a></p>\n");

    body += QStringLiteral("<form class=\"report\" method=\"get\" action=\"") + Escaped(path) +
            QStringLiteral("/report.pdf\" target=\"_blank\"><b>Отчет (PDF)</b> ") +
            (events ? QStringLiteral("<label>записи с <input type=\"number\" min=\"1\" name=\"first\"></label> "
                                     "<label>по <input type=\"number\" min=\"1\" name=\"last\"></label> ")
                    : PeriodInputs(r.period)) +
            QStringLiteral("<button>Сформировать</button></form>\n");
    return Document(v.meter.name + QStringLiteral(" — ") + Title(v.kind), body,
                    QStringLiteral("<script src=\"/static/app.js\" defer></script>"));
}

QByteArray ChartHtml(const WebMeter& meter, ArchiveKind kind, const WebPeriod& period)
{
    const QString path = KindPath(meter, kind) + QStringLiteral("/chart");
    QString body = Header(meter) + Tabs(meter, QStringLiteral("chart-") + QString::fromLatin1(ArchiveFiles::Table(kind).name));
    body += QStringLiteral("<form class=\"filter\" method=\"get\" action=\"") + Escaped(path) + QStringLiteral("\">") +
            PeriodInputs(period) + QStringLiteral("<button>Показать</button></form>\n");
    body += QStringLiteral("<div class=\"chart\"><canvas id=\"chart\" data-source=\"") + Escaped(path + QStringLiteral(".json") + Query(period)) +
            QStringLiteral("\"></canvas></div>\n<p id=\"chart-problem\" class=\"problem\" hidden></p>\n");
    return Document(meter.name + QStringLiteral(" — график"), body,
                    QStringLiteral("<script src=\"/static/chart.js\" defer></script><script src=\"/static/app.js\" defer></script>"));
}

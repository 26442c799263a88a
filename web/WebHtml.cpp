/*
 * Builds the site's HTML pages. Helpers in the anonymous namespace make addresses, query strings,
 * the meter header, the tabs and the period fields, and each page function joins them into a body
 * that Document wraps. Every value that comes from the files or the request goes through
 * AppendEscapedTo, either one value at a time through Escaped or cell by cell in Rows. TableHtml
 * builds its rows once, then either returns them alone or puts them between the page's head part
 * and end part, so the rows are copied only into the final document.
 */
#include "WebHtml.h"

#include "ArchiveExport.h"
#include "MeterNode.h"

#include <QUrl>
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace {

// There is one title for each archive kind, in the kinds' order, because the code indexes this
// array by int(ArchiveKind).
const char* const kTitles[] = {"Текущие значения", "Часовой архив", "Суточный архив", "Аварийный журнал"};
// These are the sizes offered in the page's select. The server refuses any size outside its
// kPageSizes, so both lists must stay the same.
const int kSizes[] = {25, 50, 100, 200, 500};

QByteArray Number(qint64 n)
{
    return QByteArray::number(n);
}

// The serial as a path segment of an address (no markup character left).
QByteArray MeterPath(const WebMeter& meter)
{
    // Percent-encoding leaves only unreserved characters, so a serial containing '/', '"' or '<'
    // cannot end the path segment or the attribute.
    return "/meter/" + QUrl::toPercentEncoding(meter.serial);
}

QByteArray KindPath(const QByteArray& meterPath, ArchiveKind kind)
{
    return meterPath + '/' + ArchiveFiles::Table(kind).name;
}

QByteArray Query(const WebPeriod& period, int page = 0, int size = 0)
{
    QByteArray query;
    // `key` writes '?' before the first item and '&' before each later one. Example: fromText
    // "01.02.2020", page 2 and size 50 give "?from=01.02.2020&page=2&size=50".
    const auto key = [&](const char* name) { query += (query.isEmpty() ? '?' : '&') + QByteArray(name) + '='; };
    if (!period.fromText.isEmpty()) {
        key("from");
        query += QUrl::toPercentEncoding(period.fromText);
    }
    if (!period.toText.isEmpty()) {
        key("to");
        query += QUrl::toPercentEncoding(period.toText);
    }
    // A page or size of 0 means "leave it out". Query(period) therefore carries only the period,
    // which is what the export and chart links use.
    if (page > 0) {
        key("page");
        query += Number(page);
    }
    if (size > 0) {
        key("size");
        query += Number(size);
    }
    return query;
}


QByteArray Header(const WebMeter& meter)
{
    return "<header><a href=\"/\">Приборы</a> › <h1>" + Escaped(meter.name) + "</h1> <span class=\"port\">" + Escaped(meter.port) +
           "</span></header>\n";
}

QByteArray Tabs(const QByteArray& meterPath, const QByteArray& active)
{
    // Only the Hourly and Daily entries are read. The empty strings fill the other places so that
    // int(kind) can index the array directly.
    static const char* const chartTitles[] = {"", "График: часовой архив", "График: суточный архив", ""};
    QByteArray html = "<nav class=\"tabs\">";
    const auto tab = [&](const QByteArray& href, bool isActive, const char* text) {
        html += "<a href=\"" + Escaped(href) + (isActive ? "\" class=\"active\">" : "\">") + text + "</a>";
    };
    // There is one tab per table, then a chart tab for the hourly and daily tables. `active` is
    // either a table name or "chart-" plus a name, so at most one tab gets the active class.
    for (int k = 0; k < kArchiveKinds; ++k) {
        const auto kind = ArchiveKind(k);
        tab(KindPath(meterPath, kind), ArchiveFiles::Table(kind).name == active, kTitles[k]);
    }
    for (ArchiveKind kind : {ArchiveKind::Hourly, ArchiveKind::Daily})
        tab(KindPath(meterPath, kind) + "/chart", "chart-" + QByteArray(ArchiveFiles::Table(kind).name) == active,
            chartTitles[int(kind)]);
    return html + "</nav>\n";
}

// A moment of the period as the fields show it, whatever the browser's language.
QString FieldText(const std::optional<uint32_t>& time, const QString& given)
{
    // A parsed moment is written back in the dd.MM.yyyy HH:mm:ss form, so an end typed as ISO
    // reappears in the fields' own form. Without a moment, the text is shown as given.
    return time ? ReportEntryText(*time) : given;
}

QByteArray PeriodInputs(const WebPeriod& period)
{
    // Text fields, not the browser's date inputs: those follow the browser's
    // locale (mm/dd/yyyy, AM/PM), the site writes dates as the viewer does.
    const QByteArray field = " <input type=\"text\" inputmode=\"numeric\" size=\"19\" maxlength=\"19\" "
                             "pattern=\"\\d{2}\\.\\d{2}\\.\\d{4}( \\d{2}:\\d{2}(:\\d{2})?)?\" "
                             "placeholder=\"дд.мм.гггг чч:мм:сс\" title=\"дд.мм.гггг чч:мм:сс\" name=\"";
    // Both fields share the same attributes, and each one closes the name attribute with its own
    // name and value.
    return "<label>с" + field + "from\" value=\"" + Escaped(FieldText(period.from, period.fromText)) + "\"></label> <label>по" + field +
           "to\" value=\"" + Escaped(FieldText(period.to, period.toText)) + "\"></label> ";
}

// Markup characters as entities; runs of plain characters are appended
// whole: most cells are numbers.
template <class Out>
void AppendEscapedTo(Out& out, QByteArrayView utf8)
{
    // `plain` marks where the current run of bytes that need no change begins. Each markup byte
    // first flushes that run, then its entity. Example: "a<b" appends "a" and "&lt;", and "b" is
    // added after the loop. Working byte by byte fits UTF-8, because these five ASCII bytes never
    // occur inside a multibyte character.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        std::string_view entity;
        switch (utf8[i]) {
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '&': entity = "&amp;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        // A byte that needs no entity only grows the current run; nothing is appended for it here.
        default: continue;
        }
        out.append(utf8.data() + plain, i - plain);
        out.append(entity.data(), qsizetype(entity.size()));
        plain = i + 1;
    }
    // Appends the run after the last markup byte, or the whole input when it has no markup byte.
    out.append(utf8.data() + plain, utf8.size() - plain);
}

// The page's largest part, built for every look and refresh: the cells'
// bytes as read, into one buffer.
std::string Rows(const ArchivePageRows& rows, bool recordNumbers)
{
    const int columns = int(rows.labels.size());
    std::string html;
    // Reserves room for all the cells' bytes plus about 40 bytes of tags per row and 10 per cell.
    // A low guess only costs a reallocation.
    html.reserve(rows.cells.size() + size_t(rows.Rows()) * size_t(40 + 10 * columns));
    for (int r = 0; r < rows.Rows(); ++r) {
        char number[16];
        // The record number is formatted once into a stack buffer and used both for data-rec and
        // for the optional cell.
        const std::string_view n(number, size_t(std::to_chars(number, number + sizeof number, rows.recNos[size_t(r)]).ptr - number));
        html += "<tr data-rec=\"";
        html += n;
        html += "\">";
        // Every row carries data-rec. The record number shows as a visible column only when
        // TableHtml asks for it, which it does for the events table.
        if (recordNumbers) {
            html += "<td class=\"rec\">";
            html += n;
            html += "</td>";
        }
        for (int c = 0; c < columns; ++c) {
            html += "<td>";
            AppendEscapedTo(html, rows.Cell(r, c));
            html += "</td>";
        }
        html += "</tr>\n";
    }
    return html;
}

}  // namespace

// The page around its body, given in pieces (a table's rows among them) so
// that the body is copied once.
QByteArray Document(const QString& title, std::initializer_list<QByteArrayView> body, const char* scripts)
{
    // The 512 extra bytes allow for the fixed head, the title and the closing tags, so the buffer
    // usually needs only one allocation.
    qsizetype size = 512;
    for (QByteArrayView piece : body)
        size += piece.size();
    QByteArray html;
    html.reserve(size);
    html += "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>";
    html += Escaped(title);
    html += "</title><link rel=\"stylesheet\" href=\"/static/style.css\">";
    // `scripts` is inserted as given, without escaping, and callers pass fixed markup.
    html += scripts;
    html += "</head>\n<body>";
    for (QByteArrayView piece : body)
        html += piece;
    html += "</body></html>\n";
    return html;
}

void AppendEscaped(QByteArray& out, QByteArrayView utf8)
{
    AppendEscapedTo(out, utf8);
}

QByteArray Escaped(const QByteArray& utf8)
{
    QByteArray out;
    out.reserve(utf8.size() + 8);
    AppendEscaped(out, utf8);
    return out;
}

QByteArray Escaped(const QString& text)
{
    return Escaped(text.toUtf8());
}

QByteArray RefusalHtml(const QString& text)
{
    // The refusal page has the same header link back to the meter list as the other pages, with
    // the text escaped.
    return Document(QStringLiteral("Ошибка"), {"<header><a href=\"/\">Приборы</a></header>\n<p class=\"problem\">" + Escaped(text) + "</p>\n"});
}

QByteArray MeterListHtml(const std::vector<MeterListEntry>& meters, const QString& search)
{
    QByteArray body = "<header><h1>Приборы</h1> <a href=\"/status\">Состояние опроса</a></header>\n"
                      "<form class=\"filter\" method=\"get\" action=\"/\"><input type=\"search\" name=\"q\" value=\"" +
                      Escaped(search) +
                      "\" placeholder=\"Заводской номер, имя, порт\" autofocus> <button>Найти</button></form>\n"
                      "<div class=\"list\"><table id=\"meters\"><thead><tr><th>Номер</th><th>Прибор</th><th>Тип</th><th>Порт</th>"
                      "<th>Последний опрос</th><th>Последние текущие значения</th></tr></thead><tbody>\n";
    for (const MeterListEntry& e : meters) {
        QByteArray readings;
        // readingLabels and readings are parallel lists of the same length, filled together by the
        // server's ListEntry.
        for (qsizetype i = 0; i < e.readings.size(); ++i)
            readings += "<span class=\"reading\"><b>" + Escaped(e.readingLabels[i]) + "</b> " + Escaped(e.readings[i]) + "</span> ";
        // A read problem replaces all the readings in that cell.
        if (!e.problem.isEmpty())
            readings = "<span class=\"problem\">" + Escaped(e.problem) + "</span>";
        // Each serial links to that meter's hourly table.
        body += "<tr><td><a href=\"" + Escaped(KindPath(MeterPath(e.meter), ArchiveKind::Hourly)) + "\">" + Escaped(e.meter.serial) + "</a></td><td>" +
                Escaped(e.meter.name) + "</td><td>" + Escaped(MeterKindText(e.meter.settings.DeviceType)) + "</td><td>" +
                Escaped(e.meter.port) + "</td><td class=\"when\">" + Escaped(e.lastPoll) + "</td><td class=\"readings\">" + readings +
                "</td></tr>\n";
    }
    // colspan 6 spans the six header columns, so the empty-list row fills the table's width.
    if (meters.empty())
        body += "<tr><td colspan=\"6\">Нет приборов</td></tr>\n";
    body += "</tbody></table></div>\n";
    return Document(QStringLiteral("Приборы"), {body});
}

QByteArray TableHtml(const TableView& v, bool rowsOnly)
{
    const bool events = v.kind == ArchiveKind::Events;
    // The rows are built first because both answers use them. Only the events table gets the
    // record-number column.
    const std::string rows = Rows(v.rows, events);
    if (rowsOnly)
        return QByteArray(rows.data(), qsizetype(rows.size()));
    const PageRequest& r = v.request;
    const QByteArray word = ArchiveFiles::Table(v.kind).name;
    const QByteArray meterPath = MeterPath(v.meter);
    const QByteArray path = KindPath(meterPath, v.kind);
    QByteArray body;
    body.reserve(4096);
    body += Header(v.meter);
    body += Tabs(meterPath, word);

    body += "<form class=\"filter\" method=\"get\" action=\"" + Escaped(path) + "\">" + PeriodInputs(r.period) +
            "<label>строк <select name=\"size\">";
    for (int s : kSizes)
        body += (s == r.size ? "<option selected>" : "<option>") + Number(s) + "</option>";
    body += "</select></label> <button>Показать</button></form>\n";

    // Ceiling division, with at least one page; r.size must be positive. Example: 101 matching
    // rows at 50 per page give (101 + 49) / 50 = 3 pages, and 0 matching rows give 1 page.
    const int pages = std::max(1, (v.rows.matching + r.size - 1) / r.size);
    body += "<div class=\"pager\">";
    // Page 1 holds the newest rows, so the "новее" link goes to the lower page number.
    if (r.page > 1)
        body += "<a href=\"" + Escaped(path + Query(r.period, r.page - 1, r.size)) + "\" rel=\"prev\">« новее</a> ";
    body += "<span>страница " + Number(r.page) + " из <span id=\"pages\">" + Number(pages) + "</span>, строк <span id=\"matching\">" +
            Number(v.rows.matching) + "</span></span>";
    if (r.page < pages)
        body += " <a href=\"" + Escaped(path + Query(r.period, r.page + 1, r.size)) + "\" rel=\"next\">старее »</a>";
    // The export links carry only the period, not the page or size, so they cover every row of the
    // period.
    body += " · <a href=\"" + Escaped(path + "/export.csv" + Query(r.period)) + "\">CSV</a> <a href=\"" +
            Escaped(path + "/export.json" + Query(r.period)) + "\">JSON</a></div>\n";

    if (!v.problem.isEmpty())
        body += "<p class=\"problem\">" + Escaped(v.problem) + "</p>\n";
    // The newest page of an unfiltered table takes in appended rows by itself.
    const bool live = r.page == 1 && !r.period.to;
    // The table's attributes carry the table's total row count, the page size, the live flag, the
    // address of the meter's /state route, and the first rows page for the same period and size.
    body += "<div class=\"grid\"><table id=\"rows\" data-kind=\"" + word + "\" data-count=\"" + Number(v.rows.tableRows) +
            "\" data-size=\"" + Number(r.size) + "\" data-live=\"" + (live ? '1' : '0') + "\" data-state=\"" +
            Escaped(meterPath + "/state") + "\" data-rows=\"" + Escaped(path + "/rows" + Query(r.period, 1, r.size)) +
            "\"><thead><tr>";
    if (events)
        body += "<th>№ записи</th>";
    for (const QString& label : v.rows.labels)
        body += "<th>" + Escaped(label) + "</th>";
    body += "</tr></thead><tbody>\n";
    QByteArray end = "</tbody></table></div>\n";
    // The hidden notice of new rows links to page 1 with the same period and size.
    end += "<p id=\"fresh\" hidden><a href=\"" + Escaped(path + Query(r.period, 1, r.size)) +
            "\">Новые строки: <span></span>. Показать</a></p>\n";

    // The events report asks for record numbers. The other tables send the period fields, and the
    // server refuses their report unless both ends are given.
    end += "<form class=\"report\" method=\"get\" action=\"" + Escaped(path) + "/report.pdf\" target=\"_blank\"><b>Отчет (PDF)</b> " +
            (events ? QByteArray("<label>записи с <input type=\"number\" min=\"1\" name=\"first\"></label> "
                                 "<label>по <input type=\"number\" min=\"1\" name=\"last\"></label> ")
                    : PeriodInputs(r.period)) +
            "<button>Сформировать</button></form>\n";
    // The page's pieces go in this order: the head part with the header, form and table start,
    // then the rows, then the end part.
    return Document(v.meter.name + QStringLiteral(" — ") + QString::fromUtf8(kTitles[int(v.kind)]), {body, rows, end},
                    "<script src=\"/static/app.js\" defer></script>");
}

QByteArray ChartHtml(const WebMeter& meter, ArchiveKind kind, const WebPeriod& period)
{
    const QByteArray meterPath = MeterPath(meter);
    const QByteArray path = KindPath(meterPath, kind) + "/chart";
    // The "chart-" name makes the matching chart tab the active one.
    QByteArray body = Header(meter) + Tabs(meterPath, "chart-" + QByteArray(ArchiveFiles::Table(kind).name));
    body += "<form class=\"filter\" method=\"get\" action=\"" + Escaped(path) + "\">" + PeriodInputs(period) +
            "<button>Показать</button></form>\n";
    // data-source is the chart.json route of the same table, with the page's period.
    body += "<div class=\"chart\"><canvas id=\"chart\" data-source=\"" + Escaped(path + ".json" + Query(period)) +
            "\"></canvas></div>\n<p id=\"chart-problem\" class=\"problem\" hidden></p>\n";
    // Both scripts are deferred, so they run in document order: chart.js first, then app.js.
    return Document(meter.name + QStringLiteral(" — график"), {body},
                    "<script src=\"/static/chart.js\" defer></script><script src=\"/static/app.js\" defer></script>");
}

#include "ReportPainter.h"

#include "DbfTable.h"
#include "QtRussian.h"
#include "ReportScratch.h"
#include "ValueText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <cmath>

QString FixedNumber(double value, int decimals)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Beyond 12 significant digits the decimals give way.
    const double magnitude = std::fabs(value) >= 1 ? std::floor(std::log10(std::fabs(value))) + 1 : 1;
    const int places = std::max(0, std::min(decimals, 12 - int(magnitude)));
    return locale.toString(value, 'f', places);
}

namespace {

constexpr double kPageHeight = 297.0 - 20.0;
constexpr double kPageWidth = 190.5;

enum Side { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };

// The period totals of an archive report, for one printing.
struct PeriodTotals {
    int n = 0;
    std::map<QString, long double> sums;
    long double t1muv = 0;
};

constexpr double kPointSize = 10;
// A value that does not fit its cell is drawn smaller, down to this size.
constexpr double kMinPointSize = 6;
// Room between a cell's text and its rules.
constexpr double kCellPad = 0.8;

class Canvas {
public:
    Canvas(QPagedPaintDevice& device, QPainter& painter) : m_device(device), m_painter(painter)
    {
        m_k = device.logicalDpiY() / 25.4;
        m_font = QFont(QStringLiteral("Liberation Sans"));
        m_font.setPointSizeF(kPointSize);
        painter.setFont(m_font);
        QPen pen(Qt::black);
        pen.setWidthF(0.2 * m_k);
        painter.setPen(pen);
    }

    QRectF Rect(double x, double y, double w, double h) const { return {x * m_k, y * m_k, w * m_k, h * m_k}; }

    // The height of one line of text, in mm, as the font gives it on this device.
    double LineHeight() const { return QFontMetricsF(m_font, &m_device).lineSpacing() / m_k; }

    // Free texts (titles, captions, lines under the summary) hang from their
    // top unless a vertical alignment is given; cell texts are centred.
    void Text(double x, double y, double w, double h, const QString& text, Qt::Alignment align)
    {
        const double pad = 0.5;
        const Qt::Alignment vertical = align & Qt::AlignVertical_Mask ? Qt::Alignment() : Qt::Alignment(Qt::AlignVCenter);
        m_painter.drawText(Rect(x + pad, y, w - 2 * pad, h), int(align | vertical) | Qt::TextDontClip, text);
    }

    // A cell's text stays between its rules: a text wider than the cell is
    // drawn in a smaller font; one that does not fit even at the smallest
    // legible size is cut with a visible ellipsis.
    void CellText(double x, double y, double w, double h, const QString& text, Qt::Alignment align)
    {
        const QRectF r = Rect(x + kCellPad, y, w - 2 * kCellPad, h);
        QFont font = m_font;
        const double width = QFontMetricsF(font, &m_device).horizontalAdvance(text);
        QString shown = text;
        if (width > r.width()) {
            // Glyph widths do not scale exactly with the size: step down from the estimate until it fits.
            double size = std::max(kMinPointSize, std::floor(kPointSize * r.width() / width * 10) / 10);
            font.setPointSizeF(size);
            while (size > kMinPointSize && QFontMetricsF(font, &m_device).horizontalAdvance(text) > r.width()) {
                size = std::max(kMinPointSize, size - 0.1);
                font.setPointSizeF(size);
            }
            const QFontMetricsF metrics(font, &m_device);
            if (metrics.horizontalAdvance(text) > r.width())
                shown = metrics.elidedText(text, Qt::ElideRight, r.width());
        }
        m_painter.setFont(font);
        m_painter.drawText(r, int(align | Qt::AlignVCenter), shown);
        m_painter.setFont(m_font);
    }

    void Cell(double x, double y, double w, double h, int sides, const QString& text, Qt::Alignment align)
    {
        const QRectF r = Rect(x, y, w, h);
        if (sides & kLeft)
            m_painter.drawLine(r.topLeft(), r.bottomLeft());
        if (sides & kTop)
            m_painter.drawLine(r.topLeft(), r.topRight());
        if (sides & kRight)
            m_painter.drawLine(r.topRight(), r.bottomRight());
        if (sides & kBottom)
            m_painter.drawLine(r.bottomLeft(), r.bottomRight());
        if (!text.isEmpty())
            CellText(x, y, w, h, text, align);
    }

    void NewPage() { m_device.newPage(); }

private:
    QPagedPaintDevice& m_device;
    QPainter& m_painter;
    QFont m_font;
    double m_k;
};

// The scratch table's fields behind the layout's columns.
struct LayoutFields {
    LayoutFields(const DbfTable& table, const ReportPage& page)
        : index(page.columns.size()), numeric(page.columns.size()),
          rowKind(page.archive ? table.FieldIndex(QStringLiteral("TMUV")) : -1)
    {
        for (size_t i = 0; i < page.columns.size(); ++i) {
            index[i] = table.FieldIndex(page.columns[i].field);
            numeric[i] = table.Fields()[size_t(index[i])].IsNumeric();
        }
    }

    std::vector<int> index;
    std::vector<bool> numeric;
    int rowKind;
};

// One detail band: the cells' texts and the rules drawn around each.
struct DetailRow {
    std::vector<QString> cells;
    std::vector<int> sides;
};

// The texts of the table's current row in the layout's cells; an archive row
// adds to the period totals, a day's total and average rows lose rules and
// the average shows the mean temperature.
DetailRow ReadDetail(DbfTable& table, const ReportPage& p, const ReportTexts& texts, const LayoutFields& fields,
                     PeriodTotals& totals)
{
    const auto& columns = p.columns;
    const size_t count = columns.size();
    const int kind = fields.rowKind >= 0 ? int(table.AsInteger(fields.rowKind)) : kArchiveRow;
    DetailRow row{std::vector<QString>(count), std::vector<int>(count, kBottom | kLeft)};
    auto& sides = row.sides;
    auto& cells = row.cells;
    sides.back() |= kRight;
    if (p.layout == ReportLayout::QuickRep7) {
        std::fill(sides.begin(), sides.end(), kBottom | kRight);
        sides.front() |= kLeft;
    }
    for (size_t i = 0; i < count; ++i) {
        const ReportColumn& c = columns[i];
        if (!fields.numeric[i]) {
            cells[i] = table.AsString(fields.index[i]);
        } else if (c.decimals < 0) {
            const auto it = texts.digits.find(c.field);
            cells[i] = ValueText(table.AsDouble(fields.index[i]), it == texts.digits.end() ? ValueDigits{} : it->second);
        } else {
            cells[i] = FixedNumber(table.AsDouble(fields.index[i]), c.decimals) + c.suffix;
        }
    }
    if (kind == kArchiveRow && p.archive) {
        for (size_t i = 0; i < count; ++i)
            if (columns[i].summary != ReportColumn::None)
                totals.sums[columns[i].field] += table.AsDouble(fields.index[i]);
        totals.t1muv += (long double)table.AsDouble(QStringLiteral("T1")) * table.AsDouble(QStringLiteral("MUV"));
        totals.n += 1;
    } else if (kind == kDayTotal) {
        if (p.totalDropsTimesRule)
            sides[1] &= ~kLeft;
    } else if (kind == kDayAverage) {
        if (p.averageDropsTimesRule)
            sides[1] &= ~kLeft;
        for (size_t i = 2; i < count; ++i) {
            sides[i] &= ~kLeft;
            cells[i].clear();
        }
        cells[size_t(p.averageTextColumn)] = QStringLiteral("на 1т(м3)     ");
        cells[size_t(p.averageValueColumn)] = FixedNumber(table.AsDouble(QStringLiteral("T1")), 3) + QStringLiteral(" C' ");
    }
    return row;
}

// The bands of one printing down the pages: where the next band goes, and a
// new page (footer, then the header again) when a band does not fit.
class PageFlow {
public:
    PageFlow(Canvas& canvas, const ReportPage& page, const ReportTexts& texts, const std::vector<bool>& numeric)
        : m_canvas(canvas), m_page(page), m_texts(texts), m_numeric(numeric), m_lineHeight(canvas.LineHeight())
    {
    }

    int PageNumber() const { return m_pageNumber; }

    // The title band and its child band, first page only.
    void Title(const QDateTime& printed)
    {
        const ReportPage& p = m_page;
        const double lines = double(m_texts.title.size());
        const double titleHeight = std::max(p.archive ? m_texts.titleHeightMm : 10.6, m_lineHeight * lines);
        double ty = std::max(0.0, (titleHeight - m_lineHeight * lines) / 2);
        for (const QString& line : m_texts.title) {
            m_canvas.Text(0, ty, kPageWidth, m_lineHeight, line, Qt::AlignHCenter);
            ty += m_lineHeight;
        }
        m_y = titleHeight;
        if (p.childBand > 0) {
            // Printed in Russian whatever the system's language.
            m_canvas.Text(p.fromX, m_y + p.fromY, 10, m_lineHeight, p.fromText, Qt::AlignLeft);
            m_canvas.Text(p.fromMomentX, m_y + p.fromY, 80, m_lineHeight,
                          RussianLocale().toString(printed, QLocale::ShortFormat), Qt::AlignLeft);
            m_y += p.childBand;
        }
    }

    void Header()
    {
        const ReportPage& p = m_page;
        const size_t count = p.columns.size();
        for (size_t i = 0; i < count; ++i) {
            const int last = i + 1 == count ? kRight : 0;
            const ReportColumn& c = p.columns[i];
            if (!p.secondHeaderRow) {
                m_canvas.Cell(c.left, m_y, c.width, p.headerRow, kLeft | kTop | kRight | kBottom, c.header1,
                              Qt::AlignHCenter);
                continue;
            }
            m_canvas.Cell(c.left, m_y, c.width, p.headerRow, kTop | kLeft | last, Unit(c.header1), Qt::AlignHCenter);
            m_canvas.Cell(c.left, m_y + p.headerRow, c.width, p.headerRow, kBottom | kLeft | last, Unit(c.header2),
                          Qt::AlignHCenter);
        }
        m_y += p.headerRow * (p.secondHeaderRow ? 2 : 1);
    }

    void Footer()
    {
        const ReportPage& p = m_page;
        const double top = kPageHeight - p.footer;
        m_canvas.Text(p.pageTextX, top + p.pageTextY, 30, 5.3, QStringLiteral("Страница :"), Qt::AlignLeft);
        m_canvas.Text(p.pageNumberX, top + p.pageTextY, 20, 5.3, QString::number(m_pageNumber), Qt::AlignLeft);
    }

    // A new page when a band of this height does not fit below the last one.
    void Room(double height)
    {
        if (m_y + height <= kPageHeight - m_page.footer + 1e-9)
            return;
        Footer();
        m_canvas.NewPage();
        ++m_pageNumber;
        m_y = 0;
        Header();
    }

    void Detail(const DetailRow& row)
    {
        const ReportPage& p = m_page;
        Room(p.detail);
        for (size_t i = 0; i < p.columns.size(); ++i)
            m_canvas.Cell(p.columns[i].left, m_y, p.columns[i].width, p.detail, row.sides[i], row.cells[i], AlignOf(i));
        m_y += p.detail;
    }

    // An archive report's summary band: the period's sums and means, the mean
    // temperature weighted by mass, and the last reading's lines.
    void Summary(PeriodTotals& totals)
    {
        const ReportPage& p = m_page;
        const size_t count = p.columns.size();
        const double lineHeight = m_lineHeight;
        // The lines below the first one follow from the measured line height,
        // so that no two of them overlap whatever the font.
        const double meanY = std::max(p.meanLineY, p.detail + kCellPad);
        const double lastY = std::max(10.6, meanY + lineHeight);
        const double height = std::max(p.summary, lastY + lineHeight * double(m_texts.lastReading.size()));
        Room(height);
        m_canvas.Text(p.captionLeft, m_y, p.captionWidth, p.detail, p.summaryCaption, Qt::AlignHCenter);
        for (size_t i = 0; i < count; ++i) {
            const ReportColumn& c = p.columns[i];
            if (c.summary == ReportColumn::None)
                continue;
            const long double sum = totals.sums[c.field];
            // An empty report has no rows to divide by: its means print 0.
            const double value = c.summary == ReportColumn::Sum ? double(sum) : totals.n ? double(sum / totals.n) : 0.0;
            const QString text = FixedNumber(value, c.summary == ReportColumn::Sum ? 3 : 2) + QStringLiteral(" ");
            m_canvas.Cell(c.left, m_y, c.width, p.detail, kBottom | kLeft | (i + 1 == count ? kRight : 0), text,
                          int(i) == p.centredSummaryColumn ? Qt::AlignHCenter : Qt::AlignRight);
        }
        const long double muv = totals.sums[QStringLiteral("MUV")];
        const QString mean = muv != 0 ? FixedNumber(double(totals.t1muv / muv), 3) + (p.meanSpace ? QStringLiteral(" ") : QString())
                                      : QStringLiteral("0");
        const double line2 = m_y + meanY;
        m_canvas.Text(p.meanLabelLeft, line2, p.meanLabelRight - p.meanLabelLeft, lineHeight, p.meanLabel,
                      Qt::AlignRight | Qt::AlignTop);
        m_canvas.Text(p.meanLeft, line2, p.meanRight - p.meanLeft, lineHeight, mean, Qt::AlignRight | Qt::AlignTop);
        m_canvas.Text(p.tailLeft, line2, 80, lineHeight, p.tail, Qt::AlignLeft | Qt::AlignTop);
        double ly = m_y + lastY;
        for (const QString& line : m_texts.lastReading) {
            m_canvas.Text(p.lastReadingLeft, ly, kPageWidth - p.lastReadingLeft, lineHeight, line,
                          Qt::AlignLeft | Qt::AlignTop);
            ly += lineHeight;
        }
        m_y += height;
    }

private:
    // "@T1" and the like in a header: the unit texts of this meter.
    QString Unit(const QString& text) const
    {
        static const std::map<QString, QString ReportTexts::*> units{
            {QStringLiteral("@T1"), &ReportTexts::t1}, {QStringLiteral("@T2"), &ReportTexts::t2},
            {QStringLiteral("@T21"), &ReportTexts::t21}, {QStringLiteral("@U"), &ReportTexts::u},
            {QStringLiteral("@U2"), &ReportTexts::u2}, {QStringLiteral("@E"), &ReportTexts::e},
            {QStringLiteral("@E2"), &ReportTexts::e2}, {QStringLiteral("@ULabel"), &ReportTexts::uLabel}};
        const auto it = units.find(text);
        return it == units.end() ? text : m_texts.*(it->second);
    }

    Qt::Alignment AlignOf(size_t i) const
    {
        if (m_page.layout == ReportLayout::QuickRep7 && i == 2)
            return Qt::AlignLeft;
        return m_page.centredNumbers || !m_numeric[i] ? Qt::AlignHCenter : Qt::AlignRight;
    }

    Canvas& m_canvas;
    const ReportPage& m_page;
    const ReportTexts& m_texts;
    const std::vector<bool>& m_numeric;
    const double m_lineHeight;
    int m_pageNumber = 1;
    double m_y = 0;
};

}  // namespace

ReportPainter::ReportPainter(const ReportPage& page, const ReportTexts& texts, const QString& scratchFile)
    : m_page(page), m_texts(texts), m_scratch(scratchFile)
{
}

void ReportPainter::SetUpPage(QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                     QPageLayout::Millimeter));
}

int ReportPainter::Paint(QPagedPaintDevice& device, const QDateTime& printed) const
{
    DbfTable table(m_scratch);
    const LayoutFields fields(table, m_page);
    QPainter painter(&device);
    Canvas canvas(device, painter);
    PageFlow flow(canvas, m_page, m_texts, fields.numeric);
    flow.Title(printed);
    flow.Header();
    PeriodTotals totals;
    for (table.First(); !table.Eof(); table.Next())
        flow.Detail(ReadDetail(table, m_page, m_texts, fields, totals));
    if (m_page.archive)
        flow.Summary(totals);
    flow.Footer();
    return flow.PageNumber();
}

/*
 * Draws one archive of a meter, daily or hourly, as four line series over a category time axis.
 * Temperatures share a left axis, and flow and energy each have a right-hand axis. FillFrom and
 * Refill only mark the chart stale; Update then reads the chosen table model, and Show loads the
 * points, axis labels and ranges. That happens when the panel is shown or when an accessor or the
 * printout asks. Check boxes hide series, and Rescale refits the vertical axes to what is still
 * visible; a read error empties the chart and goes out through ReadFailed.
 */
#include "TChartPanel.h"

#include "ArchiveTableModel.h"
#include "DbfError.h"
#include "ToolIcons.h"
#include "ValueText.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// So many labels fit under the chart; the rest of the points stay unlabelled.
constexpr int kAxisLabels = 8;
// Each vertical axis reaches this share of its data's span beyond it, so a
// line never lies on the frame.
constexpr double kAxisPad = 0.05;

// Makes a value axis whose line, labels and title share one colour and adds it to the chart on the
// given side.
QValueAxis* NewAxis(QChart* chart, Qt::Alignment side, const QString& title, const QColor& colour)
{
    auto* axis = new QValueAxis(chart);
    axis->setTitleText(title);
    // Four significant digits; %g switches to exponent form only for very large or very small tick
    // values.
    axis->setLabelFormat(QStringLiteral("%.4g"));
    QPen line = axis->linePen();
    line.setColor(colour);
    axis->setLinePen(line);
    axis->setLabelsColor(colour);
    QBrush titleBrush = axis->titleBrush();
    titleBrush.setColor(colour);
    axis->setTitleBrush(titleBrush);
    chart->addAxis(axis, side);
    return axis;
}

// An hourly label in two lines, date over time, so the hour is never cut.
QString AxisLabel(const QString& label)
{
    // A label without a space is returned unchanged; otherwise the first space becomes a line
    // break, so the date and the time stand on two lines.
    const qsizetype space = label.indexOf(QLatin1Char(' '));
    return space < 0 ? label : label.left(space) + QStringLiteral("<br>") + label.mid(space + 1);
}

// Labels starting with this text are left out of the printed period in PrintTitle.
const QString kError = QStringLiteral("Ошибка");

// Landscape, with margins of at least 10 mm.
QPageLayout PrintLayout(QPageLayout layout)
{
    layout.setOrientation(QPageLayout::Landscape);
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF m = layout.margins();
    // Margins are compared in millimetres after setUnits, so a 5 mm left margin becomes 10 mm and
    // a 15 mm one stays.
    layout.setMargins(QMarginsF(std::max(m.left(), 10.0), std::max(m.top(), 10.0), std::max(m.right(), 10.0),
                                std::max(m.bottom(), 10.0)));
    return layout;
}

}  // namespace

TChartPanel::TChartPanel(ArchiveTableModel* daily, ArchiveTableModel* hourly, QWidget* parent)
    : QWidget(parent), m_daily(daily), m_hourly(hourly), m_combo(new QComboBox(this)), m_chart(new QChart),
      m_view(new QChartView(m_chart, this)), m_axisX(new QCategoryAxis)
{
    setObjectName(QStringLiteral("Panel5"));
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("PanelChartBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 4, 6, 4);
    m_combo->setObjectName(QStringLiteral("ComboBox1"));
    m_combo->addItems({QStringLiteral("Суточный архив"), QStringLiteral("Почасовой архив")});
    m_combo->setCurrentIndex(0);
    // Only the user's choice refills; a text restored at start does not.
    connect(m_combo, &QComboBox::activated, this, &TChartPanel::ComboBox1Click);
    barLayout->addWidget(m_combo);

    m_chart->setBackgroundBrush(Qt::white);
    m_chart->setTitle(QString());
    m_chart->legend()->hide();
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    // The left axis serves both temperatures and keeps this table-less title; Show replaces the
    // two right-hand titles from the opened table.
    m_axisT = NewAxis(m_chart, Qt::AlignLeft, ChartAxisTitle(nullptr, 0), Qt::black);
    m_axisFlow = NewAxis(m_chart, Qt::AlignRight, ChartSeriesLooks()[2].title, ChartSeriesLooks()[2].name);
    m_axisEnergy = NewAxis(m_chart, Qt::AlignRight, ChartSeriesLooks()[3].title, ChartSeriesLooks()[3].name);
    // Labels sit on their category's end value, not between categories, so each names its own
    // point.
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setLabelsAngle(0);
    m_view->setObjectName(QStringLiteral("Chart1"));
    m_view->setRenderHint(QPainter::Antialiasing, false);

    // Each pass pairs check box i with series i and attaches the series to the time axis and to
    // Axis(i), so an index means the same in m_checks, m_series and the look tables.
    for (int i = 0; i < ChartData::kSeries; ++i) {
        const ChartSeriesLook& look = ChartSeriesLooks()[size_t(i)];
        auto* box = new QCheckBox(QString::fromUtf8(look.title), bar);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        box->setChecked(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, look.name);
        palette.setColor(QPalette::ButtonText, look.name);
        box->setPalette(palette);
        QFont font = box->font();
        font.setBold(true);
        box->setFont(font);
        m_checks[size_t(i)] = box;
        barLayout->addWidget(box);

        auto* series = new QLineSeries(m_chart);
        series->setName(QString::fromUtf8(look.title));
        series->setColor(look.colour);
        series->setPointsVisible(false);
        m_chart->addSeries(series);
        series->attachAxis(m_axisX);
        series->attachAxis(Axis(i));
        m_series[size_t(i)] = series;
        // Hiding a series also hides its axis through Rescale once no other visible series uses
        // that axis.
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
            m_series[size_t(i)]->setVisible(on);
            Rescale();
        });
        // Hovering a line shows the nearest point's value; leaving it hides the tip.
        connect(series, &QLineSeries::hovered, this,
                [this, i](const QPointF& point, bool state) { ShowTip(i, point, state); });
    }
    auto* print = new QToolButton(bar);
    print->setObjectName(QStringLiteral("SpeedButton7"));
    print->setIcon(ToolIcons::ButtonIcon(ToolIcons::Button::Print));
    print->setFixedSize(27, 27);
    connect(print, &QToolButton::clicked, this, &TChartPanel::SpeedButton7Click);
    barLayout->addWidget(print);
    barLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_view, 1);
    // Starts with empty series, a 0..1 time range and not stale, so nothing is read before a meter
    // is opened.
    Clear();
}

// Brings the series up to date first, so the axis ranges belong to the current table.
QValueAxis* TChartPanel::AxisOf(int i)
{
    Update();
    return Axis(i);
}

QValueAxis* TChartPanel::Axis(int i) const
{
    // Series 0 and 1 share the temperature axis, 2 is flow, and every index above 2 maps to
    // energy.
    return i < 2 ? m_axisT : i == 2 ? m_axisFlow : m_axisEnergy;
}

void TChartPanel::ComboBox1Click(int index)
{
    // Only the two list entries fill; any other index, such as -1, does nothing.
    if (index == 1)
        FillFrom(ArchiveKind::Hourly);
    else if (index == 0)
        FillFrom(ArchiveKind::Daily);
}

void TChartPanel::FillFrom(ArchiveKind kind)
{
    m_filled = kind;
    // The box names what is drawn, also when a meter's opening fills from the daily table.
    m_combo->setCurrentIndex(kind == ArchiveKind::Hourly ? 1 : 0);
    Refill();
    // Emitted right after the series are marked stale, whether or not they are drawn yet, so the
    // grid moves to its last row at once.
    emit TableFilled(kind);
}

void TChartPanel::Refill()
{
    // A hidden panel reads the table only at its next showEvent or accessor call, so several
    // changes while hidden cost one read.
    m_stale = true;
    if (isVisible())
        Update();
}

void TChartPanel::Clear()
{
    // Cleared first so a later Update does not draw the old table over the empty chart.
    m_stale = false;
    Show(ChartData{});
}

void TChartPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Draws any fill that came in while the panel was hidden.
    Update();
}

QLineSeries* TChartPanel::Series(int i)
{
    Update();
    return m_series[size_t(i)];
}

const QStringList& TChartPanel::Labels()
{
    Update();
    return m_labels;
}

const QStringList& TChartPanel::AxisLabels()
{
    Update();
    return m_axisLabels;
}

void TChartPanel::Update()
{
    // Each fill is read at most once; later calls return at once until FillFrom or Refill marks
    // the chart stale again.
    if (!m_stale)
        return;
    // Cleared before reading, so a read that throws is not retried by every accessor call.
    m_stale = false;
    ArchiveTableModel* table = m_filled == ArchiveKind::Hourly ? m_hourly : m_daily;
    try {
        // A closed table, as when no meter is open or its file failed to open, gives an empty
        // chart rather than an error.
        Show(table->IsOpen() ? ChartDataFrom(*table) : ChartData{});
    } catch (const DbfError& e) {
        // On a read error the chart is emptied instead of keeping a partial or older picture, and
        // the message goes to the owner.
        Show(ChartData{});
        emit ReadFailed(e.Message());
    }
}

void TChartPanel::ApplyDeviceType(int deviceType)
{
    // Type 3 unchecks return temperature and energy; every other type checks them again, so
    // switching meters restores both.
    const bool returnAndEnergy = deviceType != 3;
    m_checks[1]->setChecked(returnAndEnergy);
    m_checks[3]->setChecked(returnAndEnergy);
    // setChecked sends toggled only on a change; the series follow the box either way.
    m_series[1]->setVisible(returnAndEnergy);
    m_series[3]->setVisible(returnAndEnergy);
}

void TChartPanel::Show(const ChartData& data)
{
    // The points of all four series are swapped for the new data, while each series keeps its
    // check-box visibility.
    for (int i = 0; i < ChartData::kSeries; ++i)
        m_series[size_t(i)]->replace(data.series[size_t(i)]);
    m_labels = data.labels;

    // The right-hand axes carry the units of the opened meter, as its grids do.
    const ArchiveTableModel* table = m_filled == ArchiveKind::Hourly ? m_hourly : m_daily;
    // Only the flow and energy titles change; the temperature title stays as the constructor set
    // it.
    for (int i : {2, 3})
        Axis(i)->setTitleText(ChartAxisTitle(table, i));

    // All old categories are removed, because appended categories need unique labels and rising
    // end values.
    for (const QString& label : m_axisX->categoriesLabels())
        m_axisX->remove(label);
    m_axisLabels.clear();
    const QList<QPointF>& points = data.series[0];
    if (points.isEmpty()) {
        // With no points the time axis keeps a nominal 0..1 range, so the chart still draws its
        // frame.
        m_axisX->setRange(0, 1);
    } else {
        // Evenly spread labels; a category needs a unique text and a rising position.
        const int step = std::max<qsizetype>(1, (points.size() + kAxisLabels - 1) / kAxisLabels);
        // Half a label's share of room at each end, so the outer labels stay under the plot.
        const double span = std::max(points.back().x() - points.front().x(), 1.0);
        // For 20 evenly spaced points at x 0..19 with step 3, pad is 19*3/19/2 = 1.5 and the range
        // is -1.5..20.5; a single point gets pad 0.5 on each side.
        const double pad = span * step / std::max<qsizetype>(1, points.size() - 1) / 2;
        m_axisX->setRange(points.front().x() - pad, points.back().x() + pad);
        double last = -1;
        for (qsizetype i = 0; i < points.size(); i += step) {
            const double x = points[i].x();
            const QString label = AxisLabel(m_labels[i]);
            // A point whose x does not rise past the last taken label, or whose label text
            // repeats, is skipped, since the category axis needs both.
            if (x <= last || m_axisLabels.contains(label))
                continue;
            m_axisX->append(label, x);
            m_axisLabels << label;
            last = x;
        }
    }
    Rescale();
}

// Each vertical axis is scaled to its shown series, padded, and hidden with them.
void TChartPanel::Rescale()
{
    for (QValueAxis* axis : {m_axisT, m_axisFlow, m_axisEnergy}) {
        // Seeded with infinities so any real value replaces them; with no visible points they stay
        // crossed and the check below falls back to 0..1.
        double low = INFINITY, high = -INFINITY;
        bool shown = false;
        for (int i = 0; i < ChartData::kSeries; ++i) {
            QLineSeries* s = m_series[size_t(i)];
            if (Axis(i) != axis || !s->isVisible())
                continue;
            shown = true;
            for (const QPointF& p : s->points()) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        }
        axis->setVisible(shown);
        if (!(low <= high)) {
            low = 0;
            high = 1;
        }
        // A constant series gets room of its own size around it (1 around zero).
        const double pad = high > low ? (high - low) * kAxisPad : std::max(std::fabs(low) * kAxisPad, 0.5);
        axis->setRange(low - pad, high + pad);
        axis->applyNiceNumbers();
    }
}

void TChartPanel::ShowTip(int series, const QPointF& point, bool state)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    // The point nearest the mouse along the time axis, with its label and its value's digits.
    const QList<QPointF> points = m_series[size_t(series)]->points();
    if (points.isEmpty())
        return;
    // Points rise in x, so lower_bound finds the first point at or right of the mouse. The index
    // is clamped to the last point and moved one left when the left neighbour is closer. With x at
    // 0, 10, 20 and the mouse at 13, lower_bound gives 20, and 13-10 < 20-13 picks 10.
    const auto it = std::lower_bound(points.begin(), points.end(), point.x(),
                                     [](const QPointF& p, double x) { return p.x() < x; });
    qsizetype i = std::min<qsizetype>(it - points.begin(), points.size() - 1);
    if (i > 0 && point.x() - points[i - 1].x() < points[i].x() - point.x())
        --i;
    const ArchiveTableModel* table = m_filled == ArchiveKind::Hourly ? m_hourly : m_daily;
    // The series' column in the current table supplies the value's digits, as in the grid; a
    // column not found falls back to default digits.
    const int column = table->ColumnOf(QString::fromLatin1(ChartFields()[size_t(series)]));
    const ValueDigits digits = column >= 0 ? table->Columns()[size_t(column)].digits : ValueDigits{};
    // m_labels.value(i) gives an empty text when there are fewer labels than points.
    QToolTip::showText(QCursor::pos(), QStringLiteral("%1: %2\n%3").arg(m_series[size_t(series)]->name(),
                                                                        ValueText(points[i].y(), digits), m_labels.value(i)),
                       m_view);
}

void TChartPanel::SpeedButton7Click()
{
    QPrinter printer;
    // The landscape layout is set before the dialog, so the dialog opens showing it.
    printer.setPageLayout(PrintLayout(printer.pageLayout()));
    QPrintDialog dialog(&printer, this);
    // Print applies landscape and the minimum margins again, since the user may have changed them
    // in the dialog.
    if (dialog.exec() == QDialog::Accepted)
        Print(printer);
}

QString TChartPanel::PrintTitle()
{
    Update();
    // Update first, so the period comes from the filled table even while the panel is hidden.
    QString title = QStringLiteral("Тепловодосчетчик K57 №") + m_serial + QStringLiteral(". ")
                    + (m_filled == ArchiveKind::Hourly ? QStringLiteral("Почасовой архив") : QStringLiteral("Суточный архив"));
    // The period from the first to the last row that has a moment.
    QStringList moments = m_labels;
    moments.removeIf([](const QString& label) { return label.startsWith(kError); });
    if (!moments.isEmpty())
        title += QStringLiteral(" с ") + moments.front() + QStringLiteral(" по ") + moments.back();
    return title;
}

void TChartPanel::Print(QPrinter& printer)
{
    Update();
    printer.setPageLayout(PrintLayout(printer.pageLayout()));
    // Painter coordinates start at the printable area's corner, so the area is the paint
    // rectangle's size placed at the origin.
    const QRectF area(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    QPainter painter(&printer);

    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(12);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetricsF metrics(font, &printer);
    // The title band is one and a half lines tall; a title wider than the page is cut with an
    // ellipsis on the right.
    const QRectF titleBox(area.left(), area.top(), area.width(), metrics.lineSpacing() * 1.5);
    painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(PrintTitle(), Qt::ElideRight, area.width()));

    // The chart is laid out afresh at the page's proportions, in screen
    // units of a size whose fonts read well on paper, and drawn scaled into
    // the rest of the page; then it goes back to the window's size.
    const QRectF target(area.left(), titleBox.bottom(), area.width(), area.bottom() - titleBox.bottom());
    const double width = 900;
    // A 2700 by 1800 target gives a 900 by 600 layout, so fonts keep their size relative to a
    // 900-unit width and scale up together on paper.
    const QSizeF layoutSize(width, width * target.height() / target.width());
    const QRectF shown = m_chart->geometry();
    m_chart->setGeometry(QRectF(QPointF(0, 0), layoutSize));
    m_chart->layout()->activate();
    // Renders the chart's scene rectangle, now in the page's proportions, into the target while
    // keeping its aspect.
    m_chart->scene()->render(&painter, target, m_chart->sceneBoundingRect(), Qt::KeepAspectRatio);
    // Restores the window's geometry and lays the chart out again, so the on-screen chart is
    // unchanged after printing.
    m_chart->setGeometry(shown);
    m_chart->layout()->activate();
}

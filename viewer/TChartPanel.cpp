/*
 * Draws a line chart of the daily or hourly archive, with one series per entry of
 * ChartSeriesLooks, a checkbox per series, a table chooser and a print button. Filling is lazy:
 * FillFrom and Refill only mark the chart stale, and Update reads the chosen ArchiveTableModel
 * when the panel is shown or printed, or when a series or the labels are asked for. Show replaces
 * every series, the labels and the axis ticks together. Rescale then fits the shared vertical axis
 * to the series that are visible. A read error empties the chart and is passed on through
 * ReadFailed.
 */
#include "TChartPanel.h"

#include "ArchiveTableModel.h"
#include "DbfError.h"
#include "ToolIcons.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// So many labels fit under the chart; the rest of the points stay unlabelled.
constexpr int kAxisLabels = 8;

}  // namespace

TChartPanel::TChartPanel(ArchiveTableModel* daily, ArchiveTableModel* hourly, QWidget* parent)
    : QWidget(parent), m_daily(daily), m_hourly(hourly), m_combo(new QComboBox(this)), m_chart(new QChart),
      m_view(new QChartView(m_chart, this)), m_axisX(new QCategoryAxis), m_axisY(new QValueAxis)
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
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setLabelsAngle(-30);
    m_view->setObjectName(QStringLiteral("Chart1"));
    m_view->setRenderHint(QPainter::Antialiasing, false);

    // Index i ties the checkbox, the series and the look together, so m_checks[i] and m_series[i]
    // always describe the same curve.
    for (int i = 0; i < ChartData::kSeries; ++i) {
        const ChartSeriesLook& look = ChartSeriesLooks()[size_t(i)];
        auto* box = new QCheckBox(QString::fromUtf8(look.title), bar);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        box->setChecked(true);
        QString style = QStringLiteral("QCheckBox { color: %1; font-weight: bold; padding: 2px 4px;").arg(look.colour.name());
        if (look.background.isValid())
            style += QStringLiteral(" background-color: %1;").arg(look.background.name());
        box->setStyleSheet(style + QStringLiteral(" }"));
        m_checks[size_t(i)] = box;
        barLayout->addWidget(box);

        // The chart is the parent of each series, and each series is attached to both axes so that
        // category ticks and the shared scale apply to it.
        auto* series = new QLineSeries(m_chart);
        series->setName(QString::fromUtf8(look.title));
        series->setColor(look.colour);
        series->setPointsVisible(false);
        m_chart->addSeries(series);
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
        m_series[size_t(i)] = series;
        // Hiding a series changes the range Rescale computes, so the vertical axis is fitted again
        // on every toggle.
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
            m_series[size_t(i)]->setVisible(on);
            Rescale();
        });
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
    Clear();
}

void TChartPanel::ComboBox1Click(int index)
{
    // Any index other than 0 or 1 leaves the chart as it is.
    if (index == 1)
        FillFrom(ArchiveKind::Hourly);
    else if (index == 0)
        FillFrom(ArchiveKind::Daily);
}

void TChartPanel::FillFrom(ArchiveKind kind)
{
    // TableFilled is emitted at once, even while the panel is hidden and the read is still
    // pending.
    m_filled = kind;
    Refill();
    emit TableFilled(kind);
}

void TChartPanel::Refill()
{
    m_stale = true;
    // A hidden panel keeps m_stale set, and showEvent reads the table later.
    if (isVisible())
        Update();
}

void TChartPanel::Clear()
{
    // Clearing drops a pending refill, so showing the panel again keeps it empty until the next
    // Refill.
    m_stale = false;
    Show(ChartData{});
}

void TChartPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Update();
}

QLineSeries* TChartPanel::Series(int i)
{
    // Callers get data that matches the chosen table even when the panel has never been shown.
    Update();
    return m_series[size_t(i)];
}

const QStringList& TChartPanel::Labels()
{
    Update();
    return m_labels;
}

void TChartPanel::Update()
{
    if (!m_stale)
        return;
    // The flag is cleared before reading, so a failed read is not retried until Refill is called
    // again.
    m_stale = false;
    ArchiveTableModel* table = m_filled == ArchiveKind::Hourly ? m_hourly : m_daily;
    try {
        // A closed table gives an empty chart rather than an error.
        Show(table->IsOpen() ? ChartDataFrom(*table) : ChartData{});
    } catch (const DbfError& e) {
        Show(ChartData{});
        emit ReadFailed(e.Message());
    }
}

void TChartPanel::ApplyDeviceType(int deviceType)
{
    const bool returnAndEnergy = deviceType != 3;
    m_checks[1]->setChecked(returnAndEnergy);
    m_checks[3]->setChecked(returnAndEnergy);
    // setChecked sends toggled only on a change; the series follow the box either way.
    m_series[1]->setVisible(returnAndEnergy);
    m_series[3]->setVisible(returnAndEnergy);
}

void TChartPanel::Show(const ChartData& data)
{
    for (int i = 0; i < ChartData::kSeries; ++i)
        m_series[size_t(i)]->replace(data.series[size_t(i)]);
    m_labels = data.labels;

    // Old ticks are removed by label, so none remain from the previous data.
    for (const QString& label : m_axisX->categoriesLabels())
        m_axisX->remove(label);
    const QList<QPointF>& points = data.series[0];
    if (points.isEmpty()) {
        m_axisX->setRange(0, 1);
    } else {
        // The range is at least one unit wide, so a single point at x = 3 gets the range 3 to 4.
        m_axisX->setRange(points.front().x(), std::max(points.back().x(), points.front().x() + 1));
        // Evenly spread labels; a category needs a unique text and a rising position.
        const int step = std::max<qsizetype>(1, (points.size() + kAxisLabels - 1) / kAxisLabels);
        double last = -1;
        for (qsizetype i = 0; i < points.size(); i += step) {
            const double x = points[i].x();
            if (x <= last || m_axisX->categoriesLabels().contains(m_labels[i]))
                continue;
            m_axisX->append(m_labels[i], x);
            last = x;
        }
    }
    Rescale();
}

// All series share one vertical axis, scaled to the shown ones.
void TChartPanel::Rescale()
{
    double low = INFINITY, high = -INFINITY;
    for (QLineSeries* s : m_series) {
        if (!s->isVisible())
            continue;
        for (const QPointF& p : s->points()) {
            low = std::min(low, p.y());
            high = std::max(high, p.y());
        }
    }
    // When no point is visible, low stays infinite and high stays minus infinite, so the
    // comparison fails and the axis falls back to 0–1.
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    // A flat line at y = 5 gets the range 5 to 6 rather than an empty one.
    if (high - low < 1e-9)
        high = low + 1;
    m_axisY->setRange(low, high);
    m_axisY->applyNiceNumbers();
}

void TChartPanel::SpeedButton7Click()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        Print(printer);
}

void TChartPanel::Print(QPrinter& printer)
{
    // The print uses fresh data even if the panel was never shown.
    Update();
    QPainter painter(&printer);
    m_view->render(&painter);
}

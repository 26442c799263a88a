/*
 * Builds the chart's series by reading every row of the grid model. It reads all TIME values
 * first, then makes an order sorted by them. In that order it takes, for each row, one point per
 * series from that series' ChartFields field and the label from the Date and Times columns.
 * ChartFields and ChartSeriesLooks are index-aligned: series i uses field i and look i.
 */
#include "ChartData.h"

#include "ArchiveTableModel.h"

#include <algorithm>
#include <numeric>
#include <vector>

const std::array<const char*, ChartData::kSeries>& ChartFields()
{
    static const std::array<const char*, ChartData::kSeries> fields = {"T1", "T2", "MUV", "EV"};
    return fields;
}

const std::array<ChartSeriesLook, ChartData::kSeries>& ChartSeriesLooks()
{
    static const std::array<ChartSeriesLook, ChartData::kSeries> looks = {{
        {"T1", QColor(255, 0, 0), QColor(200, 0, 0)},
        {"T2", QColor(0, 255, 0), QColor(0, 120, 0)},
        {"Расход", QColor(128, 0, 128), QColor(128, 0, 128)},
        {"Энергия", QColor(0, 0, 255), QColor(0, 0, 255)},
    }};
    return looks;
}

// For flow and energy the grid's column label wins. The look's title is used when the column is
// absent, its label is empty, or the label is just the field name; for example, a label "EV" falls
// back to "Энергия".
QString ChartAxisTitle(const ArchiveTableModel* table, int series)
{
    if (series < 2)
        return QStringLiteral("Температура (°C)");
    const QString field = QString::fromLatin1(ChartFields()[size_t(series)]);
    const int column = table ? table->ColumnOf(field) : -1;
    const QString label = column >= 0 ? table->Columns()[size_t(column)].label : QString();
    return label.isEmpty() || label == field ? QString::fromUtf8(ChartSeriesLooks()[size_t(series)].title) : label;
}

// Each row is read several times (TIME, four numbers and the labels), and every read moves the
// table cursor. A model without a Date or Times column gets empty label parts, because Text
// returns empty text for column -1.
ChartData ChartDataFrom(const ArchiveTableModel& table)
{
    const int rows = table.rowCount();
    const bool hourly = table.Kind() == ArchiveKind::Hourly;
    std::vector<double> x(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        x[size_t(r)] = table.Time(r);
    // Rows with the same TIME keep their table order.
    std::vector<int> order(static_cast<size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return x[size_t(a)] < x[size_t(b)]; });

    ChartData data;
    const int date = table.ColumnOf(QStringLiteral("Date"));
    const int times = table.ColumnOf(QStringLiteral("Times"));
    for (QList<QPointF>& s : data.series)
        s.reserve(rows);
    data.labels.reserve(rows);
    for (int r : order) {
        for (int s = 0; s < ChartData::kSeries; ++s)
            data.series[size_t(s)].append(QPointF(x[size_t(r)], table.Number(r, QString::fromLatin1(ChartFields()[size_t(s)]))));
        const QString day = table.Text(r, date);
        data.labels.append(hourly ? day + QLatin1Char(' ') + table.Text(r, times) : day);
    }
    return data;
}

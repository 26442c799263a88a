// What the chart draws from the daily or hourly table: per row a point of
// each of the four series (T1, T2, MUV, EV) at the row's raw TIME, and the
// row's label (daily: the date; hourly: date and time). Points are held in
// ascending TIME, as the chart keeps its horizontal values.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QStringList>
#include <array>

class ArchiveTableModel;

struct ChartData {
    static constexpr int kSeries = 4;
    std::array<QList<QPointF>, kSeries> series;
    QStringList labels;  // one per point, same order as the points
};

// How series 0..3 are shown: title, line colour, and the colour of its name
// on the check box and axis (dark enough to read on the panel).
struct ChartSeriesLook {
    const char* title;  // UTF-8
    QColor colour;
    QColor name;
};
const std::array<ChartSeriesLook, ChartData::kSeries>& ChartSeriesLooks();

// The table columns of series 0..3.
const std::array<const char*, ChartData::kSeries>& ChartFields();
// The title of series i's vertical axis: the temperatures share one on the
// left; flow and energy each have their own, with the unit of the opened
// meter's column label, as its grids show it (without a table: the plain names).
QString ChartAxisTitle(const ArchiveTableModel* table, int series);
// Throws DbfError when a row cannot be read.
ChartData ChartDataFrom(const ArchiveTableModel& table);

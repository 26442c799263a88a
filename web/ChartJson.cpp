#include "ChartJson.h"

#include "ArchiveTableModel.h"
#include "ChartData.h"
#include "SDeviceSettings.h"
#include "TimeOrder.h"

#include <QJsonArray>
#include <algorithm>
#include <array>

namespace {

// Points of the newest stretch shown when no period is asked for.
constexpr qsizetype kHourlyPoints = 31 * 24;
constexpr qsizetype kDailyPoints = 366;

}  // namespace

QJsonObject ChartJson(const QString& tablePath, ArchiveKind kind, const SDeviceSettings& settings, const WebPeriod& period)
{
    ArchiveTableModel model(kind);
    model.Open(tablePath);
    model.SetColumns(ColumnsOf(kind, &settings));

    // Only the rows drawn are read: the period's stretch, or the newest ones.
    const int rows = model.rowCount();
    RowStretch shown{std::max(0, rows - int(kind == ArchiveKind::Hourly ? kHourlyPoints : kDailyPoints)), rows};
    if (period.Bounded())
        shown = PeriodRows(rows, [&](int r) { return std::optional<uint32_t>(model.Time(r)); }, period.from, period.to);

    const bool hourly = kind == ArchiveKind::Hourly;
    const int date = model.ColumnOf(QStringLiteral("Date")), times = model.ColumnOf(QStringLiteral("Times"));
    QJsonArray labels;
    std::array<QJsonArray, ChartData::kSeries> values;
    for (int r = shown.first; r < shown.last; ++r) {
        labels.append(hourly ? model.Text(r, date) + QLatin1Char(' ') + model.Text(r, times) : model.Text(r, date));
        for (int s = 0; s < ChartData::kSeries; ++s)
            values[size_t(s)].append(model.Number(r, QString::fromLatin1(ChartFields()[size_t(s)])));
    }
    QJsonArray series;
    const bool returnAndEnergy = !settings.WaterMeter();
    for (int s = 0; s < ChartData::kSeries; ++s) {
        const ChartSeriesLook& look = ChartSeriesLooks()[size_t(s)];
        // Temperatures on the left axis; flow and energy each on their own
        // right-hand axis, as the viewer's chart draws them.
        series.append(QJsonObject{{QStringLiteral("title"), QString::fromUtf8(look.title)},
                                  {QStringLiteral("colour"), look.colour.name()},
                                  {QStringLiteral("axis"), s < 2 ? QStringLiteral("t") : s == 2 ? QStringLiteral("flow") : QStringLiteral("energy")},
                                  {QStringLiteral("axisTitle"), ChartAxisTitle(&model, s)},
                                  {QStringLiteral("shown"), returnAndEnergy || (s != 1 && s != 3)},
                                  {QStringLiteral("values"), values[size_t(s)]}});
    }
    return {{QStringLiteral("labels"), labels}, {QStringLiteral("series"), series}};
}

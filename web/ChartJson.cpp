#include "ChartJson.h"

#include "ArchiveTableModel.h"
#include "ChartData.h"
#include "SDeviceSettings.h"

#include <QJsonArray>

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
    const ChartData data = ChartDataFrom(model);

    const QList<QPointF>& xs = data.series[0];
    qsizetype first = 0, last = xs.size();  // the points shown: [first, last)
    if (period.Bounded()) {
        while (first < last && !period.Contains(uint32_t(xs[first].x())))
            ++first;
        while (last > first && !period.Contains(uint32_t(xs[last - 1].x())))
            --last;
    } else {
        first = std::max<qsizetype>(0, last - (kind == ArchiveKind::Hourly ? kHourlyPoints : kDailyPoints));
    }

    QJsonArray labels;
    for (qsizetype i = first; i < last; ++i)
        labels.append(data.labels[i]);
    QJsonArray series;
    const bool returnAndEnergy = !settings.WaterMeter();
    for (int s = 0; s < ChartData::kSeries; ++s) {
        const ChartSeriesLook& look = ChartSeriesLooks()[size_t(s)];
        QJsonArray values;
        for (qsizetype i = first; i < last; ++i)
            values.append(data.series[size_t(s)][i].y());
        // Temperatures on the left axis; flow and energy each on their own
        // right-hand axis, as the viewer's chart draws them.
        series.append(QJsonObject{{QStringLiteral("title"), QString::fromUtf8(look.title)},
                                  {QStringLiteral("colour"), look.colour.name()},
                                  {QStringLiteral("axis"), s < 2 ? QStringLiteral("t") : s == 2 ? QStringLiteral("flow") : QStringLiteral("energy")},
                                  {QStringLiteral("axisTitle"), ChartAxisTitle(&model, s)},
                                  {QStringLiteral("shown"), returnAndEnergy || (s != 1 && s != 3)},
                                  {QStringLiteral("values"), values}});
    }
    return {{QStringLiteral("labels"), labels}, {QStringLiteral("series"), series}};
}

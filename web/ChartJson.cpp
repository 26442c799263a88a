#include "ChartJson.h"

#include "ArchiveTableModel.h"
#include "ArchiveTime.h"
#include "ChartData.h"
#include "DbfTable.h"
#include "RowText.h"
#include "SDeviceSettings.h"
#include "TimeOrder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// Points of the newest stretch shown when no period is asked for.
constexpr int kHourlyPoints = 31 * 24;
constexpr int kDailyPoints = 366;

void AppendNumber(std::string& out, double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, std::isfinite(value) ? value : 0.0).ptr;
    out.append(text, end);
}

void AppendText(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    RowText::AppendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

// "dd.MM.yyyy" or "dd.MM.yyyy hh:mm:ss": the grid's and the viewer chart's date and time texts.
void AppendLabel(std::string& out, uint32_t time, bool hourly)
{
    const auto m = Oldk57::DecodeTime(time);
    if (!m)
        AppendText(out, QStringLiteral("Ошибка"));
    else
        AppendText(out, hourly ? Oldk57::DateText(*m) + QLatin1Char(' ') + Oldk57::TimeText(*m) : Oldk57::DateText(*m));
}

}  // namespace

QByteArray ChartJson(const QString& tablePath, ArchiveKind kind, const SDeviceSettings& settings, const WebPeriod& period)
{
    // The columns only name the axes; the rows are read from the table itself.
    ArchiveTableModel columns(kind);
    columns.SetColumns(ColumnsOf(kind, &settings));
    DbfTable table(tablePath);
    const int timeField = table.FieldIndex(QStringLiteral("TIME"));
    std::array<int, ChartData::kSeries> fields{};
    for (int s = 0; s < ChartData::kSeries; ++s)
        fields[size_t(s)] = table.FieldIndex(QString::fromLatin1(ChartFields()[size_t(s)]));

    // Only the rows drawn are read: the period's stretch, or the newest ones.
    const int rows = int(table.RecordCount());
    RowStretch shown{std::max(0, rows - (kind == ArchiveKind::Hourly ? kHourlyPoints : kDailyPoints)), rows};
    if (period.Bounded())
        shown = PeriodRows(
            rows,
            [&](int r) {
                table.Go(uint32_t(r) + 1);
                return std::optional<uint32_t>(TimeValue(table, timeField));
            },
            period.from, period.to);

    const bool hourly = kind == ArchiveKind::Hourly;
    std::string labels = "[";
    std::array<std::string, ChartData::kSeries> values;
    for (std::string& v : values) {
        v.reserve(size_t(shown.Size()) * 8);
        v = "[";
    }
    labels.reserve(size_t(shown.Size()) * 24);
    if (shown.Size() > 0)
        table.Go(uint32_t(shown.first) + 1);
    for (int r = shown.first; r < shown.last && !table.Eof(); ++r, table.Next()) {
        if (r > shown.first) {
            labels.push_back(',');
            for (std::string& v : values)
                v.push_back(',');
        }
        AppendLabel(labels, TimeValue(table, timeField), hourly);
        for (int s = 0; s < ChartData::kSeries; ++s)
            AppendNumber(values[size_t(s)], table.AsDouble(fields[size_t(s)]));
    }

    std::string out = "{\"labels\":" + labels + "],\"series\":[";
    const bool returnAndEnergy = !settings.WaterMeter();
    for (int s = 0; s < ChartData::kSeries; ++s) {
        const ChartSeriesLook& look = ChartSeriesLooks()[size_t(s)];
        // Temperatures on the left axis; flow and energy each on their own
        // right-hand axis, as the viewer's chart draws them.
        out += s == 0 ? "{\"title\":" : ",{\"title\":";
        RowText::AppendJsonString(out, look.title);
        out += ",\"colour\":";
        AppendText(out, look.colour.name());
        out += s < 2 ? ",\"axis\":\"t\"" : s == 2 ? ",\"axis\":\"flow\"" : ",\"axis\":\"energy\"";
        out += ",\"axisTitle\":";
        AppendText(out, ChartAxisTitle(&columns, s));
        out += returnAndEnergy || (s != 1 && s != 3) ? ",\"shown\":true" : ",\"shown\":false";
        out += ",\"values\":" + values[size_t(s)] + "]}";
    }
    out += "]}";
    return QByteArray(out.data(), qsizetype(out.size()));
}

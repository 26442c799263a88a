/*
 * Defines the columns each archive grid shows: their order, headings, widths, visibility and the
 * digits their values are shown with. Grid builds a table's list from its computed columns,
 * followed by the stored columns that StoredColumns gives. The Current, Archive and Events
 * builders then rename, hide and give digits to columns using the meter's SDeviceSettings.
 * ColumnsOf chooses a builder by kind, and DigitsOf gives ValueDigits per field, from the meter's
 * archive steps for the hourly and daily tables.
 */
#include "ArchiveColumns.h"

#include "ArchiveSteps.h"
#include "SDeviceSettings.h"

#include <algorithm>

namespace {

// The columns the grids compute, each the same in every grid it stands in.
struct ComputedColumn {
    ColumnSource source;
    const char* name;
    const char* label;
    int width;
};

// Each source appears once here, so Computed returns the first match.
constexpr ComputedColumn kComputedColumns[] = {
    {ColumnSource::Date, "Date", "Дата", 10},
    {ColumnSource::Times, "Times", "Время", 8},
    {ColumnSource::Even, "Even", "Событие", 80},
};

ArchiveColumn Computed(ColumnSource source)
{
    for (const ComputedColumn& c : kComputedColumns)
        if (c.source == source)
            return {QString::fromLatin1(c.name), source, QString::fromUtf8(c.label), true, c.width, {}};
    // A source not listed gives a default-constructed column.
    return {};
}

// A heading other than the column's own name.
struct Label {
    const char* name;
    const char* label;
};

// The grid of a table: its computed columns, then its stored columns, those
// named in `first` ahead of the others, which keep the file's order. A text
// column shows its stored width.
ArchiveColumns Grid(ArchiveKind kind, std::initializer_list<ColumnSource> computed, std::initializer_list<const char*> first,
                    std::initializer_list<Label> labels)
{
    ArchiveColumns grid;
    for (ColumnSource source : computed)
        grid.push_back(Computed(source));
    const auto add = [&](const StoredColumn& stored) {
        ArchiveColumn c{QString::fromLatin1(stored.name), ColumnSource::Field, QString::fromLatin1(stored.name), true,
                        stored.type == StoredType::Text ? stored.width : 12, {}};
        for (const Label& l : labels)
            if (qstrcmp(l.name, stored.name) == 0)
                c.label = QString::fromUtf8(l.label);
        grid.push_back(c);
    };
    const auto isFirst = [&](const char* name) {
        return std::any_of(first.begin(), first.end(), [&](const char* f) { return qstrcmp(f, name) == 0; });
    };
    // Going through `first` in its own order puts those columns in that order. A name that is not
    // in the table adds nothing.
    for (const char* name : first)
        for (const StoredColumn& stored : StoredColumns(kind))
            if (qstrcmp(stored.name, name) == 0)
                add(stored);
    for (const StoredColumn& stored : StoredColumns(kind))
        if (!isFirst(stored.name))
            add(stored);
    return grid;
}

ArchiveColumn* Find(ArchiveColumns& columns, const char* name)
{
    // Names are compared exactly, so they must match the stored case.
    for (ArchiveColumn& c : columns)
        if (c.name == QLatin1String(name))
            return &c;
    return nullptr;
}

void Hide(ArchiveColumns& columns, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        Find(columns, name)->visible = false;
}

ArchiveColumns Current(const SDeviceSettings* s)
{
    ArchiveColumns c = Grid(ArchiveKind::Current, {}, {"COMDATE", "COMTIME", "BOARDDATE", "BOARDTIME"},
                            {{"COMDATE", "РС Дата"},
                             {"COMTIME", "РС Время"},
                             {"BOARDDATE", "K57 Дата"},
                             {"BOARDTIME", "K57 Время"},
                             {"CONDITION", "Состояние"},
                             {"V", "V. батареи"},
                             {"T", "Т. корпуса "},
                             {"T1", "Т. датчика №1"},
                             {"T2", "Т. датчика №2"},
                             {"UM", "Расход"},
                             {"E", "Энергия"},
                             {"ALLUM", "Полный расход"},
                             {"ALLE", "Полная энергия"},
                             {"WORKTIME", "Время наработки"}});
    // Without settings the labels stay generic, no digits are set and only WORKTIME is hidden.
    if (!s) {
        Hide(c, {"WORKTIME"});
        return c;
    }
    // The totals since the meter started say so: no two columns share a label.
    Find(c, "UM")->label = s->Volumes() ? QStringLiteral("Объем (м3)") : QStringLiteral("Масса (т)");
    Find(c, "ALLUM")->label = s->Volumes() ? QStringLiteral("Объем всего (м3)") : QStringLiteral("Масса всего (т)");
    Find(c, "E")->label = s->Gigacalories() ? QStringLiteral("Теп.энер(ГКал)") : QStringLiteral("Теп.энер (ГДж)");
    Find(c, "ALLE")->label = s->Gigacalories() ? QStringLiteral("Энергия всего (ГКал)") : QStringLiteral("Энергия всего (ГДж)");
    for (ArchiveColumn& column : c)
        column.digits = DigitsOf(ArchiveKind::Current, column.name, *s);
    if (s->WaterMeter())
        Hide(c, {"T2", "E", "ALLE"});
    if (s->WithoutCaseTemperature())
        Hide(c, {"T"});
    return c;
}

ArchiveColumns Archive(ArchiveKind kind, const SDeviceSettings* s)
{
    const bool daily = kind == ArchiveKind::Daily;
    // A daily grid starts with date then time, and an hourly grid with time then date.
    ArchiveColumns c = Grid(kind, {daily ? ColumnSource::Date : ColumnSource::Times, daily ? ColumnSource::Times : ColumnSource::Date},
                            {}, {{"T1", "Tпод.(С)"}, {"T2", "Tобр(С)"}, {"EV", "Теп.энер"}});
    // Without settings the TIME and PFLASH columns stay visible and no digits are set.
    if (!s)
        return c;
    // The computed date and time columns already show these stored fields.
    Hide(c, {"TIME", "PFLASH"});
    for (const char* name : {"T1", "T2", "MUV", "EV"})
        Find(c, name)->digits = DigitsOf(kind, QString::fromLatin1(name), *s);
    Find(c, "MUV")->label = s->Volumes() ? QStringLiteral("Объем (м3)") : QStringLiteral("Масса (т)");
    Find(c, "EV")->label = s->Gigacalories() ? QStringLiteral("Теп.энер(ГКал)") : QStringLiteral("Теп.энер(ГДж)");
    if (s->WaterMeter())
        Hide(c, {"T2", "EV"});
    return c;
}

// Only the computed columns show: the stored ones feed them.
ArchiveColumns Events()
{
    // PFLASH is placed first among the stored columns, but it stays hidden like the others.
    ArchiveColumns c = Grid(ArchiveKind::Events, {ColumnSource::Date, ColumnSource::Times, ColumnSource::Even}, {"PFLASH"}, {});
    for (ArchiveColumn& column : c)
        column.visible = column.source != ColumnSource::Field;
    return c;
}

}  // namespace

ArchiveColumns ColumnsOf(ArchiveKind kind, const SDeviceSettings* settings)
{
    switch (kind) {
    case ArchiveKind::Current:
        return Current(settings);
    case ArchiveKind::Hourly:
    case ArchiveKind::Daily:
        return Archive(kind, settings);
    case ArchiveKind::Events:
        return Events();
    }
    // Reached only for a kind value outside the enum; it gives an empty grid.
    return {};
}

ValueDigits DigitsOf(ArchiveKind kind, const QString& field, const SDeviceSettings& settings)
{
    // Field names are upper-cased, so lookups here do not depend on case.
    const QString name = field.toUpper();
    if (kind == ArchiveKind::Current) {
        // Readings the meter sent as text, and its totals: the decimals its
        // texts carry (volts and flows), thousandths of a degree as the
        // archives count them, and totals to the kilogram, litre or Mcal.
        static const std::pair<const char*, int> decimals[] = {
            {"V", 2}, {"T", 3}, {"T1", 3}, {"T2", 3}, {"UM", 4}, {"E", 4}, {"ALLUM", 3}, {"ALLE", 3}};
        ValueDigits digits;
        for (const auto& [column, count] : decimals)
            if (name == QLatin1String(column))
                digits.decimals = count;
        // Only the total energy in gigacalories is limited to 7 significant digits; every other
        // field keeps the default of 15.
        if (name == QLatin1String("ALLE") && settings.Gigacalories())
            digits.significant = 7;
        return digits;
    }
    if (kind != ArchiveKind::Hourly && kind != ArchiveKind::Daily)
        return {};
    // The steps depend on the meter's version and type and on whether the table is daily, so the
    // same field can round differently in the hourly and daily grids.
    const Oldk57::ArchiveSteps steps = Oldk57::StepsOf(settings.Version, kind == ArchiveKind::Daily, settings.Type);
    // Only the step is set here; significant keeps its default of 15.
    if (name == QLatin1String("T1") || name == QLatin1String("T2"))
        return {steps.temperature};
    if (name == QLatin1String("MUV"))
        return {steps.flow};
    if (name == QLatin1String("EV"))
        return {steps.energy};
    // Any other field, and the events table, gets default digits, so its stored values are shown
    // as exact decimals.
    return {};
}

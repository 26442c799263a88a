#include "ArchiveColumns.h"

#include "ArchiveSteps.h"
#include "SDeviceSettings.h"

namespace {

ArchiveColumn Field(const char* name, const QString& label, int width = 12)
{
    return {QString::fromLatin1(name), ColumnSource::Field, label, true, width};
}

ArchiveColumn Computed(ColumnSource source, const QString& label, int width)
{
    static const char* names[] = {"", "Date", "Times", "Even"};
    return {QString::fromLatin1(names[int(source)]), source, label, true, width};
}

ArchiveColumn* Find(ArchiveColumns& columns, const char* name)
{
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
    ArchiveColumns c = {
        Field("COMDATE", QStringLiteral("РС Дата"), 8),
        Field("COMTIME", QStringLiteral("РС Время"), 8),
        Field("BOARDDATE", QStringLiteral("K57 Дата"), 10),
        Field("BOARDTIME", QStringLiteral("K57 Время"), 8),
        Field("CONDITION", QStringLiteral("Состояние"), 10),
        Field("V", QStringLiteral("V. батареи")),
        Field("T", QStringLiteral("Т. корпуса ")),
        Field("T1", QStringLiteral("Т. датчика №1")),
        Field("T2", QStringLiteral("Т. датчика №2")),
        Field("UM", QStringLiteral("Расход")),
        Field("E", QStringLiteral("Энергия")),
        Field("ALLUM", QStringLiteral("Полный расход")),
        Field("ALLE", QStringLiteral("Полная энергия")),
        Field("WORKTIME", QStringLiteral("Время наработки"), 10),
    };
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
    ArchiveColumns c = {
        Computed(ColumnSource::Times, QStringLiteral("Время"), 8),
        Computed(ColumnSource::Date, QStringLiteral("Дата"), 10),
        Field("TIME", QStringLiteral("TIME")),
        Field("T1", QStringLiteral("Tпод.(С)")),
        Field("T2", QStringLiteral("Tобр(С)")),
        Field("MUV", QStringLiteral("MUV")),
        Field("EV", QStringLiteral("Теп.энер")),
        Field("PFLASH", QStringLiteral("PFLASH")),
    };
    if (kind == ArchiveKind::Daily)
        std::swap(c[0], c[1]);
    if (!s)
        return c;
    Hide(c, {"TIME", "PFLASH"});
    for (const char* name : {"T1", "T2", "MUV", "EV"})
        Find(c, name)->digits = DigitsOf(kind, QString::fromLatin1(name), *s);
    Find(c, "MUV")->label = s->Volumes() ? QStringLiteral("Объем (м3)") : QStringLiteral("Масса (т)");
    Find(c, "EV")->label = s->Gigacalories() ? QStringLiteral("Теп.энер(ГКал)") : QStringLiteral("Теп.энер(ГДж)");
    if (s->WaterMeter())
        Hide(c, {"T2", "EV"});
    return c;
}

ArchiveColumns Events()
{
    ArchiveColumns c = {
        Computed(ColumnSource::Date, QStringLiteral("Дата"), 10),
        Computed(ColumnSource::Times, QStringLiteral("Время"), 8),
        Computed(ColumnSource::Even, QStringLiteral("Событие"), 80),
        Field("PFLASH", QStringLiteral("PFLASH")),
        Field("TIME", QStringLiteral("TIME")),
        Field("TYPE", QStringLiteral("TYPE")),
        Field("PARAMETR1", QStringLiteral("PARAMETR1")),
        Field("PARAMETR2", QStringLiteral("PARAMETR2")),
        Field("PARAMETR3", QStringLiteral("PARAMETR3")),
    };
    Hide(c, {"PFLASH", "TIME", "TYPE", "PARAMETR1", "PARAMETR2", "PARAMETR3"});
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
    return {};
}

ValueDigits DigitsOf(ArchiveKind kind, const QString& field, const SDeviceSettings& settings)
{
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
        if (name == QLatin1String("ALLE") && settings.Gigacalories())
            digits.significant = 7;
        return digits;
    }
    if (kind != ArchiveKind::Hourly && kind != ArchiveKind::Daily)
        return {};
    const Oldk57::ArchiveSteps steps = Oldk57::StepsOf(settings.Version, kind == ArchiveKind::Daily, settings.Type);
    if (name == QLatin1String("T1") || name == QLatin1String("T2"))
        return {steps.temperature};
    if (name == QLatin1String("MUV"))
        return {steps.flow};
    if (name == QLatin1String("EV"))
        return {steps.energy};
    return {};
}

/*
 * Builds the rows of a report into its scratch table. The constructor opens the meter's table of
 * the kind; for archive kinds it also checks the fields and opens the current-readings table, plus
 * the partner's table when the layout has one. Build parses the period and, for archives, first
 * takes the last reading. It then empties the scratch table and fills it in one batch, either as a
 * journal or as an archive with day totals for hourly reports. Last it sets the title and unit
 * texts. An archive out of step with the partner's ends the build before the batch is committed.
 */
#include "ReportBuilder.h"

#include "ArchiveColumns.h"
#include "ArchiveTime.h"
#include "DbfTable.h"
#include "ReportScratch.h"
#include "ValueText.h"

#include <QLocale>
#include <optional>
#include <utility>

namespace {

// The values of one archive row as printed: this meter's, and with a
// partner its return temperature (T21), leak (MUV2) and energy difference (EV2).
struct ArchiveValues {
    double t1 = 0, t2 = 0, muv = 0, ev = 0, t21 = 0, muv2 = 0, ev2 = 0;
};

// Running values of one day of an hourly report.
struct DaySums {
    // n counts the hours added so far. t1muv sums supply temperature times mass, for the day's
    // mass-weighted mean.
    int n = 0;
    ArchiveValues sum;
    double t1muv = 0;

    void Add(const ArchiveValues& v)
    {
        n += 1;
        sum.t1 += v.t1;
        sum.t2 += v.t2;
        sum.t21 += v.t21;
        sum.muv += v.muv;
        sum.ev += v.ev;
        sum.muv2 += v.muv2;
        sum.ev2 += v.ev2;
        t1muv += v.t1 * v.muv;
    }
    // The day's total row: temperatures averaged, quantities summed.
    ArchiveValues Total() const
    {
        ArchiveValues t = sum;
        t.t1 /= n;
        t.t2 /= n;
        t.t21 /= n;
        return t;
    }
};

// A difference counts only when it is at least 2% of the source. For example, 100 against 97 gives
// 3, 100 against 99 gives 0, and a partner above the source gives 0.
double Leak(double source, double partner)
{
    const double d = source - partner;
    return d >= 0 && d >= 0.02 * source ? d : 0;
}

// The fields an archive report reads from a meter's table.
struct SourceFields {
    // The partner uses the same struct. T2 is looked up separately for the source only, since the
    // partner's T2 is never read.
    explicit SourceFields(const DbfTable& table)
        : time(table.FieldIndex(QStringLiteral("TIME"))), t1(table.FieldIndex(QStringLiteral("T1"))),
          muv(table.FieldIndex(QStringLiteral("MUV"))), ev(table.FieldIndex(QStringLiteral("EV")))
    {
    }
    int time, t1, muv, ev;
};

// The scratch table's columns of an archive layout (1..4); -1 where the layout has none.
struct ScratchColumns {
    // Date, Times, T1, MUV and TMUV exist in every layout. Layout 2 has no T2; only layouts 1 and
    // 3 have EV; layouts 3 and 4 have MUV2; only layout 4 has T21 and EV2.
    ScratchColumns(const DbfTable& scratch, int layout)
    {
        const auto column = [&](const char* name) { return scratch.FieldIndex(QString::fromLatin1(name)); };
        date = column("Date");
        times = column("Times");
        t1 = column("T1");
        muv = column("MUV");
        kind = column("TMUV");
        t2 = layout == 2 ? -1 : column("T2");
        ev = layout == 1 || layout == 3 ? column("EV") : -1;
        t21 = layout == 4 ? column("T21") : -1;
        ev2 = layout == 4 ? column("EV2") : -1;
        muv2 = layout >= 3 ? column("MUV2") : -1;
    }

    // A row's values into the columns the layout has.
    void SetValues(DbfTable& scratch, const ArchiveValues& v) const
    {
        // T1 and MUV are always written; the other values go only to columns whose index is not
        // -1.
        scratch.SetDouble(t1, v.t1);
        scratch.SetDouble(muv, v.muv);
        const std::pair<int, double> optional[] = {{t2, v.t2}, {ev, v.ev}, {muv2, v.muv2}, {t21, v.t21}, {ev2, v.ev2}};
        for (const auto& [index, value] : optional)
            if (index >= 0)
                scratch.SetDouble(index, value);
    }

    // The two rows that close a day of an hourly report: its total and the
    // mean supply temperature weighted by mass.
    void AppendDayRows(DbfTable& scratch, const DaySums& day) const
    {
        // TMUV marks each row as kArchiveRow, kDayTotal or kDayAverage.
        scratch.Append();
        scratch.SetString(date, QStringLiteral("    Итого"));
        scratch.SetString(times, QStringLiteral("за сутки"));
        SetValues(scratch, day.Total());
        scratch.SetInteger(kind, kDayTotal);
        scratch.Post();
        scratch.Append();
        scratch.SetString(date, QStringLiteral("   Средняя"));
        scratch.SetString(times, QStringLiteral("Тпод."));
        // A day with zero mass shows 0 instead of dividing by zero. For example, 60 at 2 t and 70
        // at 3 t give (120 + 210) / 5 = 66.
        scratch.SetDouble(t1, day.sum.muv != 0 ? day.t1muv / day.sum.muv : 0);
        scratch.SetInteger(kind, kDayAverage);
        scratch.Post();
    }

    int date, times, t1, t2, muv, ev, t21, ev2, muv2, kind;
};

}  // namespace

ReportBuilder::ReportBuilder(const ReportRequest& request) : m_request(request), m_layout(LayoutOf(request))
{
    const QString& folder = request.archiveFolder;
    // m_layout is set in the initializer list, so the scratch table is made for the layout chosen
    // from the request.
    m_scratch = std::make_unique<ScratchTable>(request.kind, m_layout);
    m_source = std::make_unique<DbfTable>(SourcePath(folder, request.serial, request.kind));
    if (IsArchive(request.kind)) {
        m_source->RequireFields({QStringLiteral("TIME"), QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("MUV"),
                                 QStringLiteral("EV")});
        if (HasPartner(m_layout))
            m_partner = std::make_unique<DbfTable>(SourcePath(folder, request.partnerSerial, request.kind));
        // Only archive reports quote the last reading, so only they open the current-readings
        // table.
        m_current = std::make_unique<DbfTable>(SourcePath(folder, request.serial, ReportKind::Current));
    }
}

ReportBuilder::~ReportBuilder() = default;

const QString& ReportBuilder::ScratchFile() const
{
    return m_scratch->Path();
}

ReportOutcome ReportBuilder::Build(const QString& startDate, const QString& startTime, const QString& endDate,
                                   const QString& endTime)
{
    // A bad period returns before the scratch table is touched, so the previous report's rows stay
    // there and m_period keeps its last value.
    const PeriodResult period = ReadPeriod(startDate, startTime, endDate, endTime);
    if (!period.period)
        return {ReportOutcome::BadPeriod, QStringLiteral("Ошибка"), {period.error}};
    m_period = *period.period;
    // SetLastReading uses the period's end, so it runs only after m_period is set.
    if (IsArchive(m_request.kind))
        SetLastReading();

    // The scratch table is opened afresh on each Build, then emptied, so each report holds only
    // its own rows.
    DbfTable scratch(m_scratch->Path(), DbfTable::Mode::Append);
    scratch.Empty();
    scratch.BeginBatch();
    if (IsJournal(m_request.kind)) {
        FillJournal(scratch);
    } else if (!FillArchive(scratch)) {
        // The rows appended so far are rolled back with the batch.
        return {ReportOutcome::OutOfStep, QStringLiteral("Ошибка!"),
                {QStringLiteral("Несовпадение архивов."), QStringLiteral("Отчет сформировать невозможно.")}};
    }
    scratch.CommitBatch();
    scratch.Close();
    SetTitle(startDate, startTime, endDate, endTime);
    SetUnits();
    return {};
}

// Each source field in numbers is copied to the scratch column at the same position in targets.
// The names differ only in the case of AllE and AllUM. The current-readings journal also copies
// T2, E and ALLE, while the other journal copies only V, T, T1, UM and ALLUM. The four text fields
// fill scratch columns 0 to 3 by position.
void ReportBuilder::FillJournal(DbfTable& scratch)
{
    DbfTable& src = *m_source;
    const bool full = m_request.kind == ReportKind::Current;
    QStringList numbers{QStringLiteral("V"), QStringLiteral("T"), QStringLiteral("T1"), QStringLiteral("UM")};
    QStringList targets = numbers;
    if (full) {
        numbers << QStringLiteral("T2") << QStringLiteral("E") << QStringLiteral("ALLE");
        targets << QStringLiteral("T2") << QStringLiteral("E") << QStringLiteral("AllE");
    }
    numbers << QStringLiteral("ALLUM");
    targets << QStringLiteral("AllUM");
    std::vector<std::pair<int, int>> copies;
    for (qsizetype i = 0; i < numbers.size(); ++i)
        copies.emplace_back(src.FieldIndex(numbers[i]), scratch.FieldIndex(targets[i]));
    const int boardDate = src.FieldIndex(QStringLiteral("BOARDDATE"));
    const int boardTime = src.FieldIndex(QStringLiteral("BOARDTIME"));
    const int comDate = src.FieldIndex(QStringLiteral("COMDATE"));
    const int condition = src.FieldIndex(QStringLiteral("CONDITION"));
    for (src.First(); !src.Eof(); src.Next()) {
        // A meter clock that gives no moment has no place in the period.
        const auto moment = EncodeEntryMoment(src.AsString(boardDate), src.AsString(boardTime));
        if (!moment || !m_period.Contains(*moment))
            continue;
        scratch.Append();
        scratch.SetString(0, src.AsString(comDate));
        scratch.SetString(1, src.AsString(boardDate));
        scratch.SetString(2, src.AsString(boardTime));
        scratch.SetString(3, src.AsString(condition));
        for (const auto& [from, to] : copies)
            scratch.SetDouble(to, src.AsDouble(from));
        scratch.Post();
    }
}

// The source and the partner are walked in step, record by record, and the loop ends at the end of
// either. Rows outside the period are skipped in both without checking the partner. Inside the
// period the partner's TIME must equal the source's, or the build fails. Daily reports show
// midnight in Times except in layout 3.
bool ReportBuilder::FillArchive(DbfTable& scratch)
{
    DbfTable& src = *m_source;
    DbfTable* partner = m_partner.get();
    const bool hourly = IsHourly(m_request.kind);
    const bool dailyMidnight = IsDaily(m_request.kind) && ArchiveLayoutNumber(m_layout) != 3;
    const SourceFields s(src);
    const int sT2 = src.FieldIndex(QStringLiteral("T2"));
    std::optional<SourceFields> p;
    if (partner) {
        p.emplace(*partner);
        partner->First();
    }
    const ScratchColumns c(scratch, ArchiveLayoutNumber(m_layout));

    DaySums day;
    for (src.First(); !src.Eof() && !(partner && partner->Eof()); src.Next(), partner ? partner->Next() : void()) {
        const uint32_t time = uint32_t(src.AsInteger(s.time));
        if (!m_period.Contains(time))
            continue;
        if (partner && uint32_t(partner->AsInteger(p->time)) != time)
            return false;
        // Aggregate order: T1, T2, MUV, EV; the partner values start at 0 and are set below only
        // when a partner exists.
        ArchiveValues v{src.AsDouble(s.t1), src.AsDouble(sT2), src.AsDouble(s.muv), src.AsDouble(s.ev)};
        if (partner) {
            v.muv2 = Leak(v.muv, partner->AsDouble(p->muv));
            if (c.t21 >= 0) {
                v.t21 = partner->AsDouble(p->t1);
                // T21 and EV2 are taken only when the layout has a T21 column, which is layout 4.
                v.ev2 = v.ev - partner->AsDouble(p->ev);
            }
        }
        scratch.Append();
        c.SetValues(scratch, v);
        const auto moment = Oldk57::DecodeTime(time);
        if (moment) {
            scratch.SetString(c.date, Oldk57::DateText(*moment));
            scratch.SetString(c.times, dailyMidnight ? QStringLiteral("00:00:00") : Oldk57::TimeText(*moment));
        } else {
            scratch.SetString(c.date, QStringLiteral("Ошибка"));
            scratch.SetString(c.times, QStringLiteral("Ошибка"));
        }
        scratch.SetInteger(c.kind, kArchiveRow);
        scratch.Post();
        if (!hourly)
            continue;
        day.Add(v);
        // A record whose time does not decode has no hour: it closes no day.
        if (!moment || moment->Hour != 0)
            continue;
        // The day's group ends with, and includes, the record at hour 0, which is added before the
        // totals. Records after the last midnight in the period get no total rows.
        c.AppendDayRows(scratch, day);
        day = {};
    }
    return true;
}

// Chooses the current-readings record to quote: the first record with a valid moment past the
// period's end, or else the last valid record. For example, moments 10, 20 and 30 with an end of
// 25 choose the record at 30. With no valid record, the date, time and work time are empty and
// both totals are 0.
void ReportBuilder::SetLastReading()
{
    DbfTable& current = *m_current;
    const int boardDate = current.FieldIndex(QStringLiteral("BOARDDATE"));
    const int boardTime = current.FieldIndex(QStringLiteral("BOARDTIME"));
    uint32_t chosen = 0;  // record number; 0 when no row has a valid moment
    for (current.First(); !current.Eof(); current.Next()) {
        // A meter clock that gives no moment is passed over.
        const auto moment = EncodeEntryMoment(current.AsString(boardDate), current.AsString(boardTime));
        if (!moment)
            continue;
        chosen = current.RecNo();
        if (*moment > m_period.end)
            break;
    }
    QString date, time, workTime;
    double allUm = 0, allE = 0;
    if (chosen) {
        current.Go(chosen);
        date = current.AsString(boardDate);
        time = current.AsString(boardTime);
        workTime = current.AsString(QStringLiteral("WORKTIME"));
        allUm = current.AsDouble(QStringLiteral("ALLUM"));
        allE = current.AsDouble(QStringLiteral("ALLE"));
    }
    const SDeviceSettings& s = m_request.settings;
    // The totals show the decimals the current-readings grid shows for these columns.
    const QString um = ValueText(allUm, DigitsOf(ArchiveKind::Current, QStringLiteral("ALLUM"), s));
    const QString e = ValueText(allE, DigitsOf(ArchiveKind::Current, QStringLiteral("ALLE"), s));
    m_texts.lastReading = {
        QStringLiteral("Дата и время съема архива ") + date + QLatin1Char(' ') + time,
        QStringLiteral("Время наработки прибора ") + workTime,
        s.Volumes() ? QStringLiteral("Накопленный объем ") + um + QStringLiteral(" куб.м.")
                    : QStringLiteral("Накопленная масса ") + um + QStringLiteral(" т."),
        s.Gigacalories() ? QStringLiteral("Накопленная энергия ") + e + QStringLiteral(" ГКал.")
                         : QStringLiteral("Накопленная энергия ") + e + QStringLiteral(" ГДж"),
    };
}

void ReportBuilder::SetTitle(const QString& startDate, const QString& startTime, const QString& endDate,
                             const QString& endTime)
{
    const QString& serial = m_request.serial;
    QString meter = QStringLiteral("Тепловодосчетчик K57 №") + serial;
    QString block = QStringLiteral("Тип счетчика K57, измерительный блок №") + serial;
    // With a partner, both title lines name the other channel: Channel 1 calls it the second
    // channel, and any other Channel the first.
    if (HasPartner(m_layout)) {
        const QString channel = QStringLiteral(" ")
                                + (m_request.settings.Channel == 1 ? QStringLiteral("  Второй канал №")
                                                                   : QStringLiteral("  Первый канал №"))
                                + m_request.partnerSerial;
        meter += channel;
        block += channel;
    }
    if (IsJournal(m_request.kind)) {
        m_texts.title = {QStringLiteral("Журнал текущих состояний прибора."), meter};
    } else if (IsHourly(m_request.kind)) {
        m_texts.title = {QStringLiteral("Среднечасовые значения параметров От ") + startDate + QLatin1Char(' ') + startTime
                             + QStringLiteral(" по ") + endDate + QLatin1Char(' ') + endTime,
                         meter};
        m_texts.titleHeightMm = 10.6;
    } else {
        m_texts.title = {
            QStringLiteral("Ведомость."),
            QStringLiteral("Учета потребления тепловой энергии"),
            QString(62, QLatin1Char('_')),
            QStringLiteral("Адрес______________________  С ") + startDate + QStringLiteral(" по ") + endDate,
            QStringLiteral("Лицевой счет_____________________________"),
            block,
            QStringLiteral("Дата госповерки_____________  Договорные нагрузки_____________"),
            QStringLiteral("Отопление___________Гор. вод-ние___________ Вентиляция________ "),
        };
        m_texts.titleHeightMm = 39.7;
    }
}

// Temperature units are set only for archive kinds, and the partner's units copy this meter's. The
// unit words follow the Volumes and Gigacalories flags of the opened meter's settings.
void ReportBuilder::SetUnits()
{
    const SDeviceSettings& s = m_request.settings;
    const bool pair = HasPartner(m_layout);
    if (IsArchive(m_request.kind)) {
        m_texts.t1 = m_texts.t2 = QStringLiteral("C");
        if (pair)
            m_texts.t21 = QStringLiteral("C");
    }
    m_texts.u = s.Volumes() ? QStringLiteral("куб.м") : QStringLiteral("т");
    m_texts.uLabel = s.Volumes() ? QStringLiteral("Объем") : QStringLiteral("Масса");
    m_texts.e = s.Gigacalories() ? QStringLiteral("ГКал") : QStringLiteral("ГДж");
    // The journals' columns show the decimals the grid shows.
    for (const char* column : {"V", "T", "T1", "T2", "UM", "E", "AllUM", "AllE"})
        m_texts.digits[QString::fromLatin1(column)] = DigitsOf(ArchiveKind::Current, QString::fromLatin1(column), s);
    if (pair) {
        m_texts.u2 = m_texts.u;
        m_texts.e2 = m_texts.e;
    }
}

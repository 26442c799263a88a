#include "ReportBuilder.h"

#include "ArchiveColumns.h"
#include "ArchiveTime.h"
#include "DbfTable.h"
#include "ReportScratch.h"
#include "ValueText.h"

#include <QLocale>

namespace {

// Running values of one day of an hourly report.
struct DaySums {
    int n = 0;
    double t1 = 0, t2 = 0, t21 = 0, muv = 0, ev = 0, muv2 = 0, ev2 = 0, t1muv = 0;
};

double Leak(double source, double partner)
{
    const double d = source - partner;
    return d >= 0 && d >= 0.02 * source ? d : 0;
}

}  // namespace

ReportBuilder::ReportBuilder(const ReportRequest& request) : m_request(request), m_layout(LayoutOf(request))
{
    const QString& folder = request.archiveFolder;
    m_scratch = std::make_unique<ScratchTable>(request.kind, m_layout);
    m_source = std::make_unique<DbfTable>(SourcePath(folder, request.serial, request.kind));
    if (IsArchive(request.kind)) {
        m_source->RequireFields({QStringLiteral("TIME"), QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("MUV"),
                                 QStringLiteral("EV")});
        if (HasPartner(m_layout))
            m_partner = std::make_unique<DbfTable>(SourcePath(folder, request.partnerSerial, request.kind));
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
    const PeriodResult period = ReadPeriod(startDate, startTime, endDate, endTime);
    if (!period.period)
        return {ReportOutcome::BadPeriod, QStringLiteral("Ошибка"), {period.error}};
    m_period = *period.period;
    if (IsArchive(m_request.kind))
        SetLastReading();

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

bool ReportBuilder::FillArchive(DbfTable& scratch)
{
    DbfTable& src = *m_source;
    DbfTable* partner = m_partner.get();
    const int layout = ArchiveLayoutNumber(m_layout);
    const bool hourly = IsHourly(m_request.kind);
    const bool dailyMidnight = IsDaily(m_request.kind) && layout != 3;
    const int sTime = src.FieldIndex(QStringLiteral("TIME")), sT1 = src.FieldIndex(QStringLiteral("T1")),
              sT2 = src.FieldIndex(QStringLiteral("T2")), sMuv = src.FieldIndex(QStringLiteral("MUV")),
              sEv = src.FieldIndex(QStringLiteral("EV"));
    int pTime = -1, pT1 = -1, pMuv = -1, pEv = -1;
    if (partner) {
        pTime = partner->FieldIndex(QStringLiteral("TIME"));
        pT1 = partner->FieldIndex(QStringLiteral("T1"));
        pMuv = partner->FieldIndex(QStringLiteral("MUV"));
        pEv = partner->FieldIndex(QStringLiteral("EV"));
        partner->First();
    }
    const auto column = [&](const char* name) { return scratch.FieldIndex(QString::fromLatin1(name)); };
    const int cDate = column("Date"), cTimes = column("Times"), cT1 = column("T1"), cMuv = column("MUV"),
              cKind = column("TMUV");
    const int cT2 = layout == 2 ? -1 : column("T2");
    const int cEv = layout == 1 || layout == 3 ? column("EV") : -1;
    const int cT21 = layout == 4 ? column("T21") : -1;
    const int cEv2 = layout == 4 ? column("EV2") : -1;
    const int cMuv2 = layout >= 3 ? column("MUV2") : -1;

    DaySums day;
    for (src.First(); !src.Eof() && !(partner && partner->Eof()); src.Next(), partner ? partner->Next() : void()) {
        const uint32_t time = uint32_t(src.AsInteger(sTime));
        if (!m_period.Contains(time))
            continue;
        if (partner && uint32_t(partner->AsInteger(pTime)) != time)
            return false;
        const double t1 = src.AsDouble(sT1), t2 = src.AsDouble(sT2), muv = src.AsDouble(sMuv), ev = src.AsDouble(sEv);
        double t21 = 0, muv2 = 0, ev2 = 0;
        scratch.Append();
        scratch.SetDouble(cT1, t1);
        if (cT2 >= 0)
            scratch.SetDouble(cT2, t2);
        scratch.SetDouble(cMuv, muv);
        if (cEv >= 0)
            scratch.SetDouble(cEv, ev);
        if (partner) {
            muv2 = Leak(muv, partner->AsDouble(pMuv));
            scratch.SetDouble(cMuv2, muv2);
        }
        if (cT21 >= 0) {
            t21 = partner->AsDouble(pT1);
            ev2 = ev - partner->AsDouble(pEv);
            scratch.SetDouble(cT21, t21);
            scratch.SetDouble(cEv2, ev2);
        }
        const auto moment = Oldk57::DecodeTime(time);
        if (moment) {
            scratch.SetString(cDate, Oldk57::DateText(*moment));
            scratch.SetString(cTimes, dailyMidnight ? QStringLiteral("00:00:00") : Oldk57::TimeText(*moment));
        } else {
            scratch.SetString(cDate, QStringLiteral("Ошибка"));
            scratch.SetString(cTimes, QStringLiteral("Ошибка"));
        }
        scratch.SetInteger(cKind, kArchiveRow);
        scratch.Post();
        if (!hourly)
            continue;

        day.n += 1;
        day.t1 += t1;
        day.t2 += t2;
        day.t21 += t21;
        day.muv += muv;
        day.ev += ev;
        day.muv2 += muv2;
        day.ev2 += ev2;
        day.t1muv += t1 * muv;
        // A record whose time does not decode has no hour: it closes no day.
        if (!moment || moment->Hour != 0)
            continue;
        scratch.Append();
        scratch.SetString(cDate, QStringLiteral("    Итого"));
        scratch.SetString(cTimes, QStringLiteral("за сутки"));
        scratch.SetDouble(cT1, day.t1 / day.n);
        if (cT2 >= 0)
            scratch.SetDouble(cT2, day.t2 / day.n);
        if (cT21 >= 0)
            scratch.SetDouble(cT21, day.t21 / day.n);
        scratch.SetDouble(cMuv, day.muv);
        if (cEv >= 0)
            scratch.SetDouble(cEv, day.ev);
        if (cMuv2 >= 0)
            scratch.SetDouble(cMuv2, day.muv2);
        if (cEv2 >= 0)
            scratch.SetDouble(cEv2, day.ev2);
        scratch.SetInteger(cKind, kDayTotal);
        scratch.Post();
        scratch.Append();
        scratch.SetString(cDate, QStringLiteral("   Средняя"));
        scratch.SetString(cTimes, QStringLiteral("Тпод."));
        scratch.SetDouble(cT1, day.muv != 0 ? day.t1muv / day.muv : 0);
        scratch.SetInteger(cKind, kDayAverage);
        scratch.Post();
        day = {};
    }
    return true;
}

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

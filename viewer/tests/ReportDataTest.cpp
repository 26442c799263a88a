// The reports' data over small archives written with the table engine: the
// period, the rows and day subtotals of the scratch table, the partner
// channel and its leak, the last-reading lines, titles and unit texts.
#include "ArchiveTime.h"
#include "DbfTable.h"
#include "EventListBuilder.h"
#include "EventText.h"
#include "ReportBuilder.h"
#include "ReportFixture.h"
#include "ReportRequests.h"
#include "TIniFile.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The meter whose archives each report reads.
const QString kSerial = QStringLiteral("1049");
// The second meter, whose tables the channel reports read as the partner.
const QString kPartner = QStringLiteral("2050");

// Creates empty tables for both serials, so every test starts from two known, empty sets of
// archives.
struct Home {
    ViewerHome home;
    Home()
    {
        home.CreateTables(kSerial);
        home.CreateTables(kPartner);
    }
};

// "dd.MM.yyyy HH:mm:ss" as the four entry fields hold it.
ReportOutcome Build(ReportBuilder& b, const char* from, const char* to)
{
    // Cuts each string by position only. For "04.12.2010 03:00:00", left(10) gives the date and
    // mid(11) skips the space to give the time. A malformed string such as "04.12.  10 01:00:00"
    // reaches the builder in the same places, as a dialog's entry fields would pass it.
    const QString f = QString::fromLatin1(from), t = QString::fromLatin1(to);
    return b.Build(f.left(10), f.mid(11), t.left(10), t.mid(11));
}

TEST(ReportData, HourlyPeriodsAndDaySubtotals)
{
    Home h;
    // 04.12.2010 00:00 to 06.12.2010 01:00: 50 hourly rows.
    h.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 0), 50));
    ReportBuilder b(ArchiveRequest(h.home, ReportKind::Hourly));
    ASSERT_EQ(b.Layout(), ReportLayout::QuickRep3);

    // In each case archiveRows counts the archive rows in the period, and dayLengths lists the
    // archive rows counted before each day total.
    const struct {
        const char *from, *to;
        int archiveRows;
        std::vector<int> dayLengths;  // archive rows before each day total
    } cases[] = {
        {"04.12.2010 03:00:00", "04.12.2010 05:00:00", 3, {}},  // both bounds included
        {"04.12.2010 03:00:01", "04.12.2010 04:59:59", 1, {}},
        {"04.12.2010 01:00:00", "05.12.2010 00:00:00", 24, {24}},
        {"04.12.2010 05:00:00", "05.12.2010 23:00:00", 43, {20}},  // no subtotal for the last day
        {"04.12.2010 00:00:00", "05.12.2010 00:00:00", 25, {1, 24}},  // 00:00 closes a first day of one row
        {"06.12.2010 02:00:00", "07.12.2010 00:00:00", 0, {}},  // after the last record
    };
    // One builder is rebuilt for every case, so each build has to replace the scratch rows left by
    // the one before.
    for (const auto& c : cases) {
        ASSERT_EQ(Build(b, c.from, c.to).status, ReportOutcome::Built) << c.from;
        const auto rows = ReadScratch(b.ScratchFile());
        int archive = 0, run = 0;
        std::vector<int> days;
        // Kind 0 is an archive row, kind 1 a day total and kind 2 the row that must follow each
        // total. run counts the archive rows since the last total.
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind == 0) {
                ++archive;
                ++run;
            } else if (rows[i].kind == 1) {
                days.push_back(run);
                run = 0;
                // A day total as the last row would leave its following row missing; the ASSERT
                // stops before reading past the end.
                ASSERT_LT(i + 1, rows.size());
                EXPECT_EQ(rows[i + 1].kind, 2) << c.from;
            }
        }
        EXPECT_EQ(archive, c.archiveRows) << c.from << " " << c.to;
        EXPECT_EQ(days, c.dayLengths) << c.from << " " << c.to;
    }

    // 01:00 to 00:00: the day total holds the means of T1, T2 and the sums of MUV, EV.
    Build(b, "04.12.2010 01:00:00", "05.12.2010 00:00:00");
    const auto rows = ReadScratch(b.ScratchFile());
    ASSERT_EQ(rows.size(), 26u);
    // These sums assume that HourlyRows gives the i-th row from 01:00 a T1 of 60+i and an MUV of
    // 1+i/10. For example, the first row has T1 61 and MUV 1.1.
    double t1 = 0, muv = 0, t1muv = 0;
    for (int i = 1; i <= 24; ++i) {
        t1 += 60.0 + i;
        muv += 1.0 + i / 10.0;
        t1muv += (60.0 + i) * (1.0 + i / 10.0);
    }
    EXPECT_EQ(rows[0].date, QStringLiteral("04.12.2010"));
    EXPECT_EQ(rows[0].times, QStringLiteral("01:00:00"));
    EXPECT_EQ(rows[23].times, QStringLiteral("00:00:00"));
    EXPECT_EQ(rows[24].date, QStringLiteral("    Итого"));
    EXPECT_EQ(rows[24].times, QStringLiteral("за сутки"));
    // T1 sums to 1440+300 = 1740, so the mean is 72.5. MUV sums to 24+30 = 54.
    EXPECT_NEAR(rows[24].t1, t1 / 24, 1e-9);
    // T2 is expected at 40 throughout, and the EV values add up to 12 over the 24 rows.
    EXPECT_NEAR(rows[24].t2, 40.0, 1e-9);
    EXPECT_NEAR(rows[24].muv, muv, 1e-9);
    EXPECT_NEAR(rows[24].ev, 12.0, 1e-9);
    EXPECT_EQ(rows[25].date, QStringLiteral("   Средняя"));
    EXPECT_EQ(rows[25].times, QStringLiteral("Тпод."));
    // The mean row holds T1 weighted by MUV, that is sum(T1·MUV)/sum(MUV), and not the plain mean
    // shown in the total.
    EXPECT_NEAR(rows[25].t1, t1muv / muv, 1e-9);

    // Pressing build again gives the same rows, not twice as many.
    Build(b, "04.12.2010 01:00:00", "05.12.2010 00:00:00");
    // 26 rows and not 52: a build clears the scratch table before filling it.
    EXPECT_EQ(ReadScratch(b.ScratchFile()).size(), 26u);
}

TEST(ReportData, RejectedOrMalformedPeriodBuildsNothing)
{
    Home h;
    h.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 3));
    ReportBuilder b(ArchiveRequest(h.home, ReportKind::Hourly));
    // A good build first leaves 3 rows, so the loop can show that every refused period left the
    // scratch table alone.
    ASSERT_EQ(Build(b, "04.12.2010 01:00:00", "04.12.2010 03:00:00").status, ReportOutcome::Built);
    ASSERT_EQ(ReadScratch(b.ScratchFile()).size(), 3u);
    for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{
             {"04.12.  10 01:00:00", "04.12.2010 03:00:00"},  // two-digit year: below 1993
             {"31.02.2005 00:00:00", "04.12.2010 03:00:00"},  // no such day
             {"04.12.2010 01:00:00", "04.12.2100 03:00:00"},  // after 2099
             {"  .  .     01:00:00", "04.12.2010 03:00:00"},  // blank places
             {"04.12.2010 0x:00:00", "04.12.2010 03:00:00"},
             {"04.12.2010 03:00:00", "04.12.2010 02:59:59"}}) {  // ends before it begins
        const ReportOutcome o = Build(b, from, to);
        EXPECT_EQ(o.status, ReportOutcome::BadPeriod) << from << " " << to;
        // A refusal always comes with some message text.
        EXPECT_FALSE(o.lines.join(QString()).isEmpty());
        EXPECT_EQ(ReadScratch(b.ScratchFile()).size(), 3u) << "the scratch table is not touched";
    }
}

TEST(ReportData, PeriodOrderIsCheckedOnce)
{
    const auto at = [](int day, int hour) { return At(day, 12, 2026, hour); };
    // Two moments in order, or equal ones, give an empty string, which means no error.
    EXPECT_EQ(PeriodOrderError(at(1, 0), at(5, 0)), QString());
    EXPECT_EQ(PeriodOrderError(at(1, 0), at(1, 0)), QString()) << "one moment is a period";
    EXPECT_EQ(PeriodOrderError(at(5, 0), at(1, 0)),
              QStringLiteral("Конец периода (01.12.2026 00:00:00) раньше его начала (05.12.2026 00:00:00)"));
    const PeriodResult read = ReadPeriod(QStringLiteral("05.12.2026"), QStringLiteral("00:00:00"), QStringLiteral("01.12.2026"),
                                         QStringLiteral("00:00:00"));
    EXPECT_FALSE(read.period);
    // ReadPeriod's error is PeriodOrderError's text plus a fixed tail, so the order message is
    // composed in one place only.
    EXPECT_EQ(read.error, PeriodOrderError(at(5, 0), at(1, 0)) + QStringLiteral(": отчет не составлен."));
}

// Every MUV is 0, so the weighted mean would divide 0 by 0. The mean row must hold 0 instead.
TEST(ReportData, ZeroFlowDayAveragesZero)
{
    Home h;
    auto rows = HourlyRows(At(4, 12, 2010, 1), 24);
    for (ArchiveRow& r : rows)
        r.muv = 0;
    h.home.AppendArchive(kSerial, "H.dbf", rows);
    ReportBuilder b(ArchiveRequest(h.home, ReportKind::Hourly));
    Build(b, "04.12.2010 01:00:00", "05.12.2010 00:00:00");
    const auto out = ReadScratch(b.ScratchFile());
    ASSERT_EQ(out.size(), 26u);
    EXPECT_EQ(out[25].kind, 2);
    EXPECT_EQ(out[25].t1, 0.0);
}

TEST(ReportData, DailyTimesByLayout)
{
    Home h;
    // Daily records stamped at 01:00 (as a meter may close its day).
    std::vector<ArchiveRow> rows;
    for (int d = 1; d <= 3; ++d)
        rows.push_back({At(d, 12, 2010, 1), 60, 40, 10, 1});
    h.home.AppendArchive(kSerial, "D.dbf", rows);
    h.home.AppendArchive(kPartner, "D.dbf", rows);
    // Registers the partner serial under section K2 of the home's device list.
    h.home.SetRegister(QStringLiteral("K2"), QStringLiteral("Serial"), kPartner);
    const struct {
        int channel, partnerType;
        ReportLayout layout;
        const char* times;
    } cases[] = {
        {0, 0, ReportLayout::QuickRep3, "00:00:00"},
        {1, 0x31, ReportLayout::QuickRep5, "01:00:00"},
        {1, 0x01, ReportLayout::QuickRep6, "00:00:00"},
    };
    for (const auto& c : cases) {
        ReportRequest r = ArchiveRequest(h.home, ReportKind::Daily);
        r.settings.Channel = c.channel;
        r.partnerSerial = kPartner;
        r.partnerDeviceType = c.partnerType;
        ReportBuilder b(r);
        ASSERT_EQ(b.Layout(), c.layout);
        ASSERT_EQ(Build(b, "01.12.2010 00:00:00", "31.12.2010 00:00:00").status, ReportOutcome::Built);
        const auto out = ReadScratch(b.ScratchFile());
        ASSERT_EQ(out.size(), 3u) << "no day subtotals in daily reports";
        for (const ScratchRow& row : out) {
            EXPECT_EQ(row.times, QString::fromLatin1(c.times)) << int(c.layout);
            EXPECT_EQ(row.kind, 0);
        }
        // All three layouts share the title's height and its 8 lines.
        EXPECT_EQ(b.Texts().titleHeightMm, 39.7);
        EXPECT_EQ(b.Texts().title.size(), 8);
    }
}

TEST(ReportData, LeakOfAChannelPair)
{
    const struct {
        double source, partner, leak;
    } cases[] = {{10.0, 9.9, 0}, {10.0, 9.7, 0.3}, {10.0, 10.5, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        Home h;
        const uint32_t t = At(4, 12, 2010, 1);
        h.home.AppendArchive(kSerial, "H.dbf", {{t, 70, 40, c.source, 2.5}});
        h.home.AppendArchive(kPartner, "H.dbf", {{t, 55, 45, c.partner, 1.0}});
        for (const int partnerType : {0x30, 0x01}) {
            ReportRequest r = ArchiveRequest(h.home, ReportKind::Hourly);
            r.settings.Channel = 1;
            r.partnerSerial = kPartner;
            r.partnerDeviceType = partnerType;
            ReportBuilder b(r);
            ASSERT_EQ(Build(b, "04.12.2010 01:00:00", "04.12.2010 01:00:00").status, ReportOutcome::Built);
            const auto out = ReadScratch(b.ScratchFile());
            ASSERT_EQ(out.size(), 1u);
            EXPECT_NEAR(out[0].muv2, c.leak, 1e-9) << c.partner;
            // With 0x01, t21 holds the partner's T1 of 55, and t2 keeps the source's T2 of 40. ev2
            // is 1.5, which is the source's 2.5 less the partner's 1.0.
            if (partnerType == 0x01) {  // the return meter's values
                EXPECT_EQ(out[0].t21, 55.0);
                EXPECT_EQ(out[0].t2, 40.0);
                EXPECT_EQ(out[0].ev2, 1.5);
            }
        }
    }
}

TEST(ReportData, PartnerArchiveOutOfStepOrShorter)
{
    Home h;
    h.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 10));
    ReportRequest r = ArchiveRequest(h.home, ReportKind::Hourly);
    r.settings.Channel = 2;
    r.partnerSerial = kPartner;
    r.partnerDeviceType = 1;
    {
        ViewerHome& home = h.home;
        // The partner's first record is at 02:00 against the source's 01:00, so no pair of rows
        // matches.
        home.AppendArchive(kPartner, "H.dbf", HourlyRows(At(4, 12, 2010, 2), 10));  // one hour late
        ReportBuilder b(r);
        const ReportOutcome o = Build(b, "04.12.2010 01:00:00", "05.12.2010 00:00:00");
        EXPECT_EQ(o.status, ReportOutcome::OutOfStep);
        EXPECT_EQ(o.caption, QStringLiteral("Ошибка!"));
        EXPECT_EQ(o.lines, QStringList({QStringLiteral("Несовпадение архивов."), QStringLiteral("Отчет сформировать невозможно.")}));
        // The out-of-step outcome writes no rows at all.
        EXPECT_TRUE(ReadScratch(b.ScratchFile()).empty());
    }
    Home shorter;
    shorter.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 10));
    shorter.home.AppendArchive(kPartner, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 6));
    // The same request is pointed at a second home, where the partner holds only 6 of the source's
    // 10 rows.
    r.archiveFolder = shorter.home.Baza();
    ReportBuilder b(r);
    ASSERT_EQ(Build(b, "04.12.2010 01:00:00", "05.12.2010 00:00:00").status, ReportOutcome::Built);
    const auto out = ReadScratch(b.ScratchFile());
    // The report stops at the partner's last hour, 06:00, rather than at the period's end.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out.back().times, QStringLiteral("06:00:00"));
    // The second title line names the partner's serial as the first channel.
    EXPECT_EQ(b.Texts().title[1], QStringLiteral("Тепловодосчетчик K57 №1049   Первый канал №2050"));
}

TEST(ReportData, WaterMeterOnAChannelReadsNoPartner)
{
    Home h;
    h.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 3));
    ReportRequest r = ArchiveRequest(h.home, ReportKind::HourlyWater);
    r.settings.DeviceType = 3;
    r.settings.Channel = 1;
    // The build must succeed even though this serial has no tables, because a water report never
    // opens the partner.
    r.partnerSerial = QStringLiteral("7777");  // no such tables
    r.partnerDeviceType = 0x30;
    ReportBuilder b(r);
    // The HourlyWater kind gives the QuickRep4 layout.
    EXPECT_EQ(b.Layout(), ReportLayout::QuickRep4);
    ASSERT_EQ(Build(b, "04.12.2010 01:00:00", "04.12.2010 03:00:00").status, ReportOutcome::Built);
    EXPECT_EQ(ReadScratch(b.ScratchFile()).size(), 3u);
    EXPECT_EQ(b.Texts().title[1], QStringLiteral("Тепловодосчетчик K57 №1049"));
}

TEST(ReportData, UnitTextsByType)
{
    const struct {
        int type;
        const char *u, *label, *e, *volumeLine, *energyLine;
    } cases[] = {
        {6, "куб.м", "Объем", "ГКал", "Накопленный объем 0.000 куб.м.", "Накопленная энергия 0.000 ГКал."},
        {0, "т", "Масса", "ГДж", "Накопленная масса 0.000 т.", "Накопленная энергия 0.000 ГДж"},
    };
    for (const auto& c : cases) {
        Home h;
        ReportRequest r = ArchiveRequest(h.home, ReportKind::Hourly);
        r.settings.Type = c.type;
        ReportBuilder b(r);
        ASSERT_EQ(Build(b, "04.12.2010 01:00:00", "04.12.2010 03:00:00").status, ReportOutcome::Built);
        const ReportTexts& t = b.Texts();
        EXPECT_EQ(t.u, QString::fromUtf8(c.u));
        EXPECT_EQ(t.uLabel, QString::fromUtf8(c.label));
        EXPECT_EQ(t.e, QString::fromUtf8(c.e));
        EXPECT_EQ(t.t1, QStringLiteral("C"));
        EXPECT_EQ(t.t2, QStringLiteral("C"));
        // With no partner, the second channel's unit stays empty.
        EXPECT_TRUE(t.u2.isEmpty()) << "one channel";
        // An empty current-values table: empty texts and totals 0.
        EXPECT_EQ(t.lastReading, QStringList({QStringLiteral("Дата и время съема архива  "), QStringLiteral("Время наработки прибора "),
                                              QString::fromUtf8(c.volumeLine), QString::fromUtf8(c.energyLine)}));
    }
}

TEST(ReportData, LastReadingLines)
{
    Home h;
    AppendCurrentRows(h.home, kSerial,
                      {{"04.12.2010", "02:00:00", "", 100.5, 7.25, "10:00:00"},
                       {"04.12.2010", "03:00:00", "", 101.5, 8.25, "11:00:00"},  // at the end bound: passed over
                       {"31.02.2010", "03:30:00", "", 0, 0, "bad"},  // no moment: ignored
                       // A GJ total the meter kept with four decimals, in Gcal (12.499994943): the column's 3 decimals.
                       {"04.12.2010", "04:00:00", "", 654321.5, 52.335 * 0.2388458, "12:00:00"},
                       {"04.12.2010", "05:00:00", "", 103.5, 10.25, "13:00:00"}});
    ReportRequest r = ArchiveRequest(h.home, ReportKind::Daily);
    r.settings.Type = 6;
    ReportBuilder b(r);
    Build(b, "04.12.2010 01:00:00", "04.12.2010 03:00:00");
    EXPECT_EQ(b.Texts().lastReading,
              QStringList({QStringLiteral("Дата и время съема архива 04.12.2010 04:00:00"), QStringLiteral("Время наработки прибора 12:00:00"),
                           QStringLiteral("Накопленный объем 654321.500 куб.м."), QStringLiteral("Накопленная энергия 12.500 ГКал.")}));
    // No current row falls after 05.12 00:00, so the last row, at 05:00, is taken.
    Build(b, "04.12.2010 01:00:00", "05.12.2010 00:00:00");  // none after the end: the last one
    EXPECT_EQ(b.Texts().lastReading[0], QStringLiteral("Дата и время съема архива 04.12.2010 05:00:00"));
    // The fourth title line gives only the dates of the period.
    EXPECT_EQ(b.Texts().title[3], QStringLiteral("Адрес______________________  С 04.12.2010 по 05.12.2010"));
}

TEST(ReportData, JournalSelectsByMeterClock)
{
    Home h;
    // Rows are selected by the first date and time, the meter clock, and not by the third column.
    // The row on 05.12 falls outside the period, and the row with no valid date is left out.
    AppendCurrentRows(h.home, kSerial,
                      {{"04.12.2010", "02:00:00", "01.01.99", 0, 0, ""},
                       {"31.02.2010", "02:30:00", "04.12.10", 0, 0, ""},  // no moment: left out
                       {"04.12.2010", "03:00:00", "04.12.10", 0, 0, ""},
                       {"05.12.2010", "03:00:00", "04.12.10", 0, 0, ""}});
    for (const ReportKind kind : {ReportKind::Current, ReportKind::CurrentWater}) {
        ReportRequest r = ArchiveRequest(h.home, kind);
        ReportBuilder b(r);
        ASSERT_EQ(Build(b, "04.12.2010 00:00:00", "04.12.2010 23:59:59").status, ReportOutcome::Built);
        DbfTable t(b.ScratchFile());
        // The Current journal has 12 fields and the water journal has 9.
        EXPECT_EQ(t.Fields().size(), kind == ReportKind::Current ? 12u : 9u);
        QStringList times;
        for (t.First(); !t.Eof(); t.Next())
            times << t.AsString(QStringLiteral("BoardTime"));
        EXPECT_EQ(times, QStringList({QStringLiteral("02:00:00"), QStringLiteral("03:00:00")}));
        // Go(1) reaches the first listed row, the 02:00 one, whose third column was "01.01.99".
        t.Go(1);
        EXPECT_EQ(t.AsString(QStringLiteral("ComDate")), QStringLiteral("01.01.99"));
        EXPECT_EQ(t.AsDouble(QStringLiteral("UM")), 1.23456);
        EXPECT_EQ(b.Texts().title, QStringList({QStringLiteral("Журнал текущих состояний прибора."),
                                                QStringLiteral("Тепловодосчетчик K57 №1049")}));
    }
}

// Builders open at once (two dialogs, or the web view's concurrent reports)
// keep their own rows, and nothing is written into the archive folder.
TEST(ReportData, BuildersOpenAtOnceKeepTheirOwnRows)
{
    Home h;
    h.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 0), 10));
    h.home.AppendEvents(kSerial, {{At(4, 12, 2010, 5), 2, 0, 0, 0}, {At(4, 12, 2010, 6), 2, 0, 0, 0}});
    const QStringList before = QDir(h.home.Baza()).entryList(QDir::Files);
    {
        ReportBuilder first(ArchiveRequest(h.home, ReportKind::Hourly));
        ReportBuilder second(ArchiveRequest(h.home, ReportKind::Hourly));
        // The two event builders list record ranges 1..1 and 1..2 of the same table.
        EventListBuilder events1(h.home.Baza(), kSerial), events2(h.home.Baza(), kSerial);
        ASSERT_EQ(Build(first, "04.12.2010 01:00:00", "04.12.2010 02:00:00").status, ReportOutcome::Built);
        ASSERT_EQ(Build(second, "04.12.2010 03:00:00", "04.12.2010 07:00:00").status, ReportOutcome::Built);
        ASSERT_EQ(events1.Build(QStringLiteral("1"), QStringLiteral("1")).status, ReportOutcome::Built);
        ASSERT_EQ(events2.Build(QStringLiteral("1"), QStringLiteral("2")).status, ReportOutcome::Built);
        // Each builder has its own scratch file, outside the archive folder.
        EXPECT_NE(first.ScratchFile(), second.ScratchFile());
        EXPECT_EQ(ReadScratch(first.ScratchFile()).size(), 2u);
        EXPECT_EQ(ReadScratch(second.ScratchFile()).size(), 5u);
        EXPECT_EQ(DbfTable(events1.ScratchFile()).RecordCount(), 1u);
        EXPECT_EQ(DbfTable(events2.ScratchFile()).RecordCount(), 2u);
        EXPECT_FALSE(first.ScratchFile().startsWith(h.home.Baza()));
    }
    // No file was added to or removed from the archive folder, even after the builders were
    // destroyed.
    EXPECT_EQ(QDir(h.home.Baza()).entryList(QDir::Files), before);
}

TEST(ReportData, ScratchTableReadByAnotherReader)
{
    Home h;
    // Two rows, at 23:00 and 00:00, where the 00:00 row closes the day, so a total and a mean row
    // follow.
    h.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 23), 2));
    ReportBuilder b(ArchiveRequest(h.home, ReportKind::Hourly));
    Build(b, "04.12.2010 23:00:00", "05.12.2010 00:00:00");
    QProcess p;
    // Needs /usr/bin/python3 with the dbfread package installed. The script prints DATE and TIMES
    // with trailing blanks stripped, and prints TMUV, read as cp1251.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import dbfread,sys\n"
                                                  "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):\n"
                                                  "  print(r['DATE'].rstrip(), r['TIMES'].rstrip(), r['TMUV'])"),
             b.ScratchFile()});
    ASSERT_TRUE(p.waitForFinished(60000));
    // TMUV reads 0, 0, 1, 2, which is the same pattern that kind shows for the archive rows, the
    // total and the mean in the tests above.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QStringLiteral("04.12.2010 23:00:00 0\n05.12.2010 00:00:00 0\n    Итого за сутки 1\n   Средняя Тпод. 2\n"));
}

TEST(ReportRequests, PartnerByChannel)
{
    ViewerHome home;
    home.SetRegister(QStringLiteral("K2"), QStringLiteral("Serial"), QStringLiteral("2050"));
    home.SetRegister(QStringLiteral("K2"), QStringLiteral("DeviseTipe"), QStringLiteral("49"));
    const TIniFile registry(home.File(QStringLiteral("VgDevices.ini")));
    const struct {
        int channel;
        const char* section;
        ArchiveKind source;
        const char* partner;
        int type;
    } cases[] = {
        {0, "K2", ArchiveKind::Hourly, "1049", 0},
        {1, "K2", ArchiveKind::Hourly, "2050", 49},
        {2, "K2", ArchiveKind::Daily, "2050", 49},
        {2, "None", ArchiveKind::Hourly, "1", 0},
        {2, "None", ArchiveKind::Daily, "0", 0},
        {1, "None", ArchiveKind::Hourly, "0", 0},
    };
    for (const auto& c : cases) {
        SDeviceSettings s;
        s.Channel = c.channel;
        s.FirstDevice = s.SecondDevice = QString::fromLatin1(c.section);
        const ReportRequest r = MakeReportRequest(c.source, home.Baza(), kSerial, s, registry);
        EXPECT_EQ(r.partnerSerial, QString::fromLatin1(c.partner)) << c.channel << c.section;
        EXPECT_EQ(r.partnerDeviceType, c.type);
    }
    SDeviceSettings water;
    water.DeviceType = 3;
    // DeviceType 3 turns the Daily and Current sources into their water kinds, while Events keeps
    // its own caption.
    EXPECT_EQ(MakeReportRequest(ArchiveKind::Daily, home.Baza(), kSerial, water, registry).kind, ReportKind::DailyWater);
    EXPECT_EQ(MakeReportRequest(ArchiveKind::Current, home.Baza(), kSerial, water, registry).kind, ReportKind::CurrentWater);
    EXPECT_EQ(MakeReportRequest(ArchiveKind::Events, home.Baza(), kSerial, water, registry).caption,
              QStringLiteral("Отчет архива событий"));
}

// An event whose text is longer than the list's 60 characters.
EventRow LongEvent(uint32_t time)
{
    // Searches type and p1, with p2 and p3 both 255, for the first text over 60 characters. The
    // {2,0,0,0} fallback is short, so if it were ever returned, the ASSERT_GT below would fail.
    for (int type = 0; type < 256; ++type)
        for (int p1 = 0; p1 < 256; ++p1)
            if (Oldk57::EventText(uint8_t(type), uint8_t(p1), 255, 255).size() > 60)
                return {time, type, p1, 255, 255};
    return {time, 2, 0, 0, 0};
}

TEST(EventList, RangesOfRecordNumbers)
{
    ViewerHome home;
    home.CreateTables(kSerial);
    std::vector<EventRow> events;
    for (int i = 0; i < 8; ++i)
        events.push_back({At(4, 12, 2010, i), 2, 0, 0, 0});
    events[4] = LongEvent(At(4, 12, 2010, 4));
    // events[6] is record number 7.
    events[6].time = 0;  // does not decode: still listed
    home.AppendEvents(kSerial, events);
    EventListBuilder b(home.Baza(), kSerial);
    const auto dates = [&] {
        QStringList out;
        DbfTable t(b.ScratchFile());
        for (t.First(); !t.Eof(); t.Next())
            out << t.AsString(QStringLiteral("Times"));
        return out;
    };
    const struct {
        const char *from, *to;
        int rows;
        const char* first;
    } cases[] = {
        {"0", "8", 8, "00:00:00"}, {"5", "5", 1, "04:00:00"}, {"6", "5", 0, ""}, {"7", "100", 2, "Ошибка"}, {" 3", "3", 1, "02:00:00"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(b.Build(QString::fromLatin1(c.from), QString::fromLatin1(c.to)).status, ReportOutcome::Built);
        const QStringList got = dates();
        ASSERT_EQ(got.size(), c.rows) << c.from << ".." << c.to;
        if (c.rows) {
            EXPECT_EQ(got[0], QString::fromUtf8(c.first));
        }
    }
    b.Build(QStringLiteral("5"), QStringLiteral("5"));
    DbfTable t(b.ScratchFile());
    t.First();
    const EventRow& e = events[4];
    const QString full = Oldk57::EventText(uint8_t(e.type), uint8_t(e.p1), uint8_t(e.p2), uint8_t(e.p3));
    ASSERT_GT(full.size(), 60);
    EXPECT_EQ(t.AsString(QStringLiteral("Even")), full) << "the whole text, never cut";
    EXPECT_EQ(b.Texts().title, QStringList({QStringLiteral("Аварийный журнал."), QStringLiteral("Тепловодосчетчик K57 №1049")}));

    // An empty start, a letter, or a trailing space is refused, even though a leading space is
    // not.
    for (const char* bad : {"", "x1", "1 "})
        EXPECT_EQ(b.Build(QString::fromLatin1(bad), QStringLiteral("5")).status, ReportOutcome::BadPeriod) << bad;
}

}  // namespace

// The layouts in PDF files, read back with pdftotext: titles, the two header
// rows with their unit texts, number formats, day rows, the period summary
// and the page footer; and the command line that writes them.
#include "EventListBuilder.h"
#include "ReportBuilder.h"
#include "ReportFixture.h"
#include "ReportPainter.h"
#include "ReportPage.h"
#include "DbfTable.h"
#include "PdfWords.h"

#include <QDir>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every fixture's home gets tables for this serial, and ArchiveRequest uses it by default.
const QString kSerial = QStringLiteral("1049");

// The PDF's text with each run of blanks made one space.
QString Squeezed(const QString& text)
{
    // simplified() also trims each line's ends, while the newlines stay, so an expectation can end
    // exactly at a row's end with "\n".
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines << line.simplified();
    return lines.join(QLatin1Char('\n'));
}

// Draws a layout into file, stores the page count when pages is given, and returns the squeezed
// text of the result.
QString Paint(const QString& file, ReportLayout layout, const ReportTexts& texts, const QString& scratch, int* pages = nullptr)
{
    {
        // The writer lives in its own block so that it is destroyed, finishing the file, before
        // pdftotext reads it.
        QPdfWriter writer(file);
        ReportPainter::SetUpPage(writer);
        const int n = ReportPainter(PageOf(layout), texts, scratch).Paint(writer);
        if (pages)
            *pages = n;
    }
    return Squeezed(PdfText(file));
}

// Each test gets a fresh temporary output folder, removed together with the fixture, and a home
// that already has kSerial's tables.
struct Fixture {
    QTemporaryDir out;
    ViewerHome home;
    Fixture() { home.CreateTables(kSerial); }
    // Reusing a name overwrites the earlier PDF in the same folder.
    QString Pdf(const char* name) const { return out.filePath(QString::fromLatin1(name)); }
};

std::unique_ptr<ReportBuilder> Built(const ReportRequest& r, const char* from, const char* to)
{
    auto b = std::make_unique<ReportBuilder>(r);
    const QString a = QString::fromLatin1(from), z = QString::fromLatin1(to);
    // The string is split at fixed positions: "04.12.2010 01:00:00" gives the date "04.12.2010"
    // (left 10) and the time "01:00:00" (from 11). EXPECT is used rather than ASSERT, so a failed
    // build still returns its builder.
    EXPECT_EQ(b->Build(a.left(10), a.mid(11), z.left(10), z.mid(11)).status, ReportOutcome::Built);
    return b;
}

TEST(ReportPdf, HourlyOneChannelFormatsAndSummary)
{
    Fixture f;
    // A single archive row means the row, the period summary and the mean line all carry its
    // values, each with its column's precision. 65.4321 prints as 65.43 in the row but as 65.432
    // in the mean, and 1.23456 prints as 1.235.
    f.home.AppendArchive(kSerial, "H.dbf", {{At(4, 12, 2010, 1), 65.4321, 41.0, 1.23456, 0.5}});
    // The current row supplies the read-out time and the accumulated mass and energy shown under
    // the table.
    AppendCurrentRows(f.home, kSerial, {{"05.12.2010", "10:00:00", "", 12345.5, 77.25, "100:00:00"}});
    const auto b = Built(ArchiveRequest(f.home, ReportKind::Hourly), "04.12.2010 01:00:00", "04.12.2010 01:00:00");
    const QString text = Paint(f.Pdf("h.pdf"), b->Layout(), b->Texts(), b->ScratchFile());
    EXPECT_TRUE(text.contains(QStringLiteral("Среднечасовые значения параметров От 04.12.2010 01:00:00 по 04.12.2010 01:00:00"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Тепловодосчетчик K57 №1049")));
    EXPECT_TRUE(text.contains(QStringLiteral("Дата Время Тпод. Тобр. Масса Энергия\nK57 K57 C C т ГДж\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("04.12.2010 01:00:00 65.43 41.00 1.235 0.500\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Итого за период : 65.43 41.00 1.235 0.500\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Средняя Tпод. = 65.432 С на 1т(м3) расхода\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Дата и время съема архива 05.12.2010 10:00:00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Накопленная масса 12345.500 т.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Накопленная энергия 77.250 ГДж")));
    EXPECT_TRUE(text.contains(QStringLiteral("Страница : 1")));
}

TEST(ReportPdf, DayRowsDoNotCountInThePeriod)
{
    Fixture f;
    // The 48 rows span two report days, from 04.12 01:00 through 06.12 00:00.
    f.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 48));  // T1 = 60..107: mean 83.5
    const auto b = Built(ArchiveRequest(f.home, ReportKind::Hourly), "04.12.2010 01:00:00", "06.12.2010 00:00:00");
    int pages = 0;
    const QString text = Paint(f.Pdf("two.pdf"), b->Layout(), b->Texts(), b->ScratchFile(), &pages);
    // Day 1: T1 60..83 (mean 71.5), MUV 1.0..3.3 (sum 51.6).
    EXPECT_TRUE(text.contains(QStringLiteral("Итого за сутки 71.50 40.00 51.600 12.000\n"))) << qPrintable(text);
    // The day's mean-temperature line has its own wording, and only its shape is checked here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Средняя Тпод. [0-9]+\\.[0-9]{3} C' на 1т\\(м3\\)\n")).match(text).hasMatch());
    // The period sums only the 48 hourly rows. MUV is 48 + (0 + … + 47) / 10 = 48 + 112.8 = 160.8,
    // and EV is 48 × 0.5 = 24. Adding the day rows in as well would double these sums.
    EXPECT_TRUE(text.contains(QStringLiteral("Итого за период : 83.50 40.00 160.800 24.000\n")));
    // The detail rows and day totals fill two pages, and the unit line count shows the header
    // repeated on each.
    EXPECT_EQ(pages, 2);
    EXPECT_TRUE(text.contains(QStringLiteral("Страница : 2")));
    EXPECT_EQ(text.count(QStringLiteral("K57 K57 C C т ГДж")), 2) << "the header on every page";
    // A second printing starts its totals from zero.
    EXPECT_EQ(Paint(f.Pdf("again.pdf"), b->Layout(), b->Texts(), b->ScratchFile()), text);
}

TEST(ReportPdf, EmptyReportPrintsZeros)
{
    // Nothing is appended to the archive, yet the report still builds. The sums print as zeros and
    // the mean line prints a bare 0.
    Fixture f;
    ReportRequest r = ArchiveRequest(f.home, ReportKind::Hourly);
    r.settings.Type = 6;
    const auto b = Built(r, "04.12.2010 01:00:00", "04.12.2010 02:00:00");
    const QString text = Paint(f.Pdf("empty.pdf"), b->Layout(), b->Texts(), b->ScratchFile());
    // With settings.Type 6 the header carries the units shown here instead of т and ГДж.
    EXPECT_TRUE(text.contains(QStringLiteral("Дата Время Тпод. Тобр. Объем Энергия\nK57 K57 C C куб.м ГКал\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Итого за период : 0.00 0.00 0.000 0.000\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Средняя Tпод. = 0 С на 1т(м3) расхода\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Страница : 1")));
}

TEST(ReportPdf, HeadersOfEveryLayout)
{
    Fixture f;
    const QString partner = QStringLiteral("2050");
    f.home.CreateTables(partner);
    // Each meter has one daily row on 04.12.2010. The partner's mass of 9.7 against 10 corresponds
    // to the 0.300 expected in the leak column.
    f.home.AppendArchive(kSerial, "D.dbf", {{At(4, 12, 2010, 0), 70, 40, 10, 2}});
    f.home.AppendArchive(partner, "D.dbf", {{At(4, 12, 2010, 0), 50, 30, 9.7, 1}});
    // Each case gives the device type, channel and partner type for the settings, and the header
    // and row the PDF must contain.
    const struct {
        int deviceType, channel, partnerType;
        const char* header;
        const char* row;
    } cases[] = {
        {3, 0, 0, "Дата Время Температура Масса\nK57 K57 C т\n", "04.12.2010 00:00:00 70.00 10.000\n"},
        {1, 2, 0x30, "Дата Время Тпод Тобр Масса Энергия Утечка\nK57 K57 C C т ГДж т\n", "04.12.2010 00:00:00 70.00 40.00 10.000 2.000 0.300\n"},
        {1, 1, 0, "Дата Время Тпод Тобр Тх.в. Масса Энергия Утечка\nK57 K57 C C C т ГДж т\n",
         "04.12.2010 00:00:00 70.00 50.00 40.00 10.000 1.000 0.300\n"},
    };
    for (const auto& c : cases) {
        // Device type 3 requests the water daily kind, and the other types request the plain daily
        // kind.
        ReportRequest r = ArchiveRequest(f.home, c.deviceType == 3 ? ReportKind::DailyWater : ReportKind::Daily);
        r.settings.DeviceType = c.deviceType;
        r.settings.Channel = c.channel;
        r.partnerSerial = partner;
        r.partnerDeviceType = c.partnerType;
        // Every case writes the same file name, each overwriting the one before.
        const auto b = Built(r, "01.12.2010 00:00:00", "31.12.2010 00:00:00");
        const QString text = Paint(f.Pdf("d.pdf"), b->Layout(), b->Texts(), b->ScratchFile());
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.header))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.row))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("Ведомость.")));
        // With a channel set, the meter line continues after the serial on the same line. Without
        // one, the line ends at the serial.
        EXPECT_TRUE(text.contains(c.channel ? QStringLiteral("измерительный блок №1049 ") : QStringLiteral("измерительный блок №1049\n")));
    }
}

TEST(ReportPdf, JournalsAndEventList)
{
    Fixture f;
    // One current row with every date field filled, so the journal row shows COMDATE, BOARDDATE
    // and BOARDTIME as given, with the fixed readings at their column precision.
    AppendCurrentRows(f.home, kSerial, {{"04.12.2010", "02:00:00", "04.12.10", 5, 6, "1"}});
    // The water journal has fewer columns, and only its two header lines are checked.
    for (const auto& [kind, header] : std::vector<std::pair<ReportKind, const char*>>{
             {ReportKind::Current, "Дата Дата Время Состояние Напр. Т. Тпод. Тобр. Масса Всего Энергия Всего\n"
                                   "PC прибора. прибора. прибора. батареи. корпуса С С т т ГДж ГДж\n"
                                   "04.12.10 04.12.2010 02:00:00 Норма 3.60 21.500 65.432 41.500 1.2346 5.000 0.2500 6.000\n"},
             {ReportKind::CurrentWater, "Дата Дата Время Состояние Напр. Т. Тпод. Масса Всего\n"
                                        "PC прибора. прибора. прибора. батареи. корпуса С т т\n"}}) {
        const auto b = Built(ArchiveRequest(f.home, kind), "04.12.2010 00:00:00", "04.12.2010 23:00:00");
        const QString text = Paint(f.Pdf("c.pdf"), b->Layout(), b->Texts(), b->ScratchFile());
        EXPECT_TRUE(text.contains(QString::fromUtf8(header))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("Журнал текущих состояний прибора.")));
        EXPECT_TRUE(text.contains(QStringLiteral("От : ")));
        EXPECT_TRUE(text.contains(QStringLiteral("Страница : 1")));
    }

    // The second event has time 0, and the expected list prints "Ошибка" in both its date and time
    // cells.
    f.home.AppendEvents(kSerial, {{At(4, 12, 2010, 5), 2, 0, 0, 0}, {0, 3, 0, 0, 0}});
    EventListBuilder events(f.home.Baza(), kSerial);
    // The event range is passed as text, here events "0" through "2".
    ASSERT_EQ(events.Build(QStringLiteral("0"), QStringLiteral("2")).status, ReportOutcome::Built);
    // The event list has no ReportBuilder, so its layout is given directly.
    const QString text = Paint(f.Pdf("m.pdf"), ReportLayout::QuickRep7, events.Texts(), events.ScratchFile());
    EXPECT_TRUE(text.contains(QStringLiteral("Аварийный журнал.\nТепловодосчетчик K57 №1049\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Дата Время Событие\n04.12.2010 05:00:00 Старт(рестарт) системы\n"
                                             "Ошибка Ошибка Вход в режим коррекции системного времени\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Страница : 1")));
}

// Every layout over wide values, read back as word boxes: no two words
// overlap, and each word of a header, detail or summary cell stays inside
// its cell, clear of the rules.
TEST(ReportPdf, WordsStayInsideTheirCells)
{
    Fixture f;
    const QString partner = QStringLiteral("2050");
    f.home.CreateTables(partner);
    // Hourly rows start at 01:00 with MUV growing from 27263.25. Daily rows fall at 20:00 on ten
    // consecutive days.
    std::vector<ArchiveRow> hourly, daily;
    for (int i = 0; i < 24; ++i)
        hourly.push_back({At(4, 12, 2010, 1) + 3600 * i, 65.4321, 41.0, 27263.25 + i, 1230.125});
    for (int i = 0; i < 10; ++i)
        daily.push_back({At(1 + i, 12, 2010, 20), 65.4321, 41.0, 65432.125, 1230.125});
    // Both meters get the same archive, so the channel layouts have data on each side.
    for (const QString& s : {kSerial, partner}) {
        f.home.AppendArchive(s, "H.dbf", hourly);
        f.home.AppendArchive(s, "D.dbf", daily);
    }
    // Two current rows with long totals and a long WORKTIME value.
    AppendCurrentRows(f.home, kSerial, {{"04.12.2010", "02:00:00", "04.12.10", 654321.5, 1230.125, "1234:23:59:59"},
                                        {"05.12.2010", "23:59:59", "05.12.10", 654321.5, 1230.125, "1234:23:59:59"}});
    // Three events, the last of which has time 0.
    f.home.AppendEvents(kSerial, {{At(4, 12, 2010, 5), 130, 1, 2, 0}, {At(4, 12, 2010, 6), 132, 1, 0, 1}, {0, 3, 0, 0, 0}});

    const struct {
        ReportKind kind;
        int deviceType, channel, partnerType;
    } builds[] = {
        {ReportKind::Current, 1, 0, 0}, {ReportKind::CurrentWater, 3, 0, 0}, {ReportKind::Hourly, 1, 0, 0},
        {ReportKind::HourlyWater, 3, 0, 0}, {ReportKind::Hourly, 1, 1, 0x30}, {ReportKind::Daily, 1, 1, 0},
        {ReportKind::Hourly, 1, 2, 1},
    };
    // Scratch tables are shared by kinds of one archive: each build is printed at once.
    constexpr double kMargin = 10, kClear = 0.3, kEps = 0.05;
    const auto check = [&](ReportLayout layout, const ReportTexts& texts, const QString& scratch) {
        const ReportPage& page = PageOf(layout);
        const QString file = f.Pdf("cells.pdf");
        int pages = 0;
        const QString text = Paint(file, layout, texts, scratch, &pages);
        const QString where = QStringLiteral("QuickRep%1").arg(int(layout));
        // An ASSERT inside the lambda returns only from the lambda, so the remaining builds are
        // still checked. The row arithmetic below assumes a single page.
        ASSERT_EQ(pages, 1) << qPrintable(where);
        const PdfWords pdf = ReadPdfWords(file);
        // Overlaps returns descriptions of overlapping words, which are joined into the failure
        // message.
        const QStringList overlaps = Overlaps(pdf);
        EXPECT_TRUE(overlaps.isEmpty()) << qPrintable(where + QStringLiteral(": ") + overlaps.join(QStringLiteral(", ")));

        // The rows of the table, from its first header row down to the summary's first line.
        const double top = kMargin + (page.archive ? texts.titleHeightMm : 10.6 + page.childBand);
        const int headerRows = page.secondHeaderRow ? 2 : 1;
        // The row count is one per header row and one per scratch record, plus the summary line in
        // archive layouts. Words below that range, such as the footer, are skipped.
        const int rows = headerRows + int(DbfTable(scratch).RecordCount()) + (page.archive ? 1 : 0);
        int checked = 0;
        for (const PdfWord& w : pdf.words) {
            const double yc = (w.yMin + w.yMax) / 2;
            // A word's row comes from its vertical centre, so a centre 2.5 detail heights below
            // top lands in row 2.
            const int row = int(std::floor((yc - top) / page.detail));
            if (yc < top || row >= rows)
                continue;
            const double x0 = w.xMin - kMargin, x1 = w.xMax - kMargin;
            const ReportColumn* cell = nullptr;
            // The column comes from the word's horizontal centre. The interval is half-open, so a
            // centre on a shared edge belongs to the right-hand cell, and cell stays null if no
            // column matches.
            for (const ReportColumn& c : page.columns)
                if ((x0 + x1) / 2 >= c.left && (x0 + x1) / 2 < c.left + c.width)
                    cell = &c;
            // The summary's caption stands outside the ruled cells.
            if (page.archive && row == rows - 1 && (!cell || cell->summary == ReportColumn::None))
                continue;
            const QString what = where + QStringLiteral(": ") + w.text;
            // Every word in the table area other than the summary caption must fall inside some
            // column.
            ASSERT_NE(cell, nullptr) << qPrintable(what);
            // Horizontally a word must keep kClear inside both rules. Vertically it may reach past
            // the row borders only by kEps.
            EXPECT_GE(x0, cell->left + kClear) << qPrintable(what);
            EXPECT_LE(x1, cell->left + cell->width - kClear) << qPrintable(what);
            const double rowTop = top + row * page.detail;
            EXPECT_GE(w.yMin, rowTop - kEps) << qPrintable(what);
            EXPECT_LE(w.yMax, rowTop + page.detail + kEps) << qPrintable(what);
            ++checked;
        }
        // More words must be checked than there are header cells, so a pass that skipped every
        // detail row fails.
        EXPECT_GT(checked, int(page.columns.size()) * headerRows) << qPrintable(where);
        if (layout == ReportLayout::QuickRep1)  // the 6-digit total, whole, smaller where its column is narrow
            EXPECT_EQ(text.count(QStringLiteral("654321.5")), 2) << qPrintable(text);
    };
    for (const auto& c : builds) {
        ReportRequest r = ArchiveRequest(f.home, c.kind);
        r.settings.DeviceType = c.deviceType;
        r.settings.Channel = c.channel;
        // Every build uses settings.Type 6.
        r.settings.Type = 6;
        // Only the channel builds read the partner's archive, and the others pair the meter with
        // itself.
        r.partnerSerial = c.channel ? partner : kSerial;
        r.partnerDeviceType = c.partnerType;
        const auto b = Built(r, "01.12.2010 00:00:00", "31.12.2010 00:00:00");
        check(b->Layout(), b->Texts(), b->ScratchFile());
    }
    EventListBuilder events(f.home.Baza(), kSerial);
    // The event list is checked the same way, over all three events.
    ASSERT_EQ(events.Build(QStringLiteral("0"), QStringLiteral("3")).status, ReportOutcome::Built);
    check(ReportLayout::QuickRep7, events.Texts(), events.ScratchFile());
}

// The command line: the report written without windows, and its exit codes.
TEST(ReportCommandLine, WritesPdfAndReportsFailures)
{
    Fixture f;
    f.home.AddMeter(kSerial);
    f.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 30));
    f.home.AppendEvents(kSerial, {{At(4, 12, 2010, 5), 2, 0, 0, 0}, {At(4, 12, 2010, 6), 135, 0, 0, 0}});
    // Starts the viewer with the fixture home and forwards its standard error into the test log.
    // It waits up to two minutes and yields the exit code.
    const auto run = [&](QStringList args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VG_BIN_DIR "/VgView_K57"), QStringList{QStringLiteral("--home"), f.home.Path()} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return p.exitCode();
    };
    const QString pdf = f.Pdf("cli.pdf");
    // The 30 hourly rows cover the requested day, so the PDF has a day total and its first row
    // shows HourlyRows' values for i = 0.
    EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("hourly"), QStringLiteral("--serial"), kSerial, QStringLiteral("--from"),
                   QStringLiteral("04.12.2010 01:00:00"), QStringLiteral("--to"), QStringLiteral("05.12.2010 00:00:00"),
                   QStringLiteral("--pdf"), pdf}),
              0);
    const QString text = Squeezed(PdfText(pdf));
    EXPECT_TRUE(text.contains(QStringLiteral("Итого за сутки"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("04.12.2010 01:00:00 60.00 40.00 1.000 0.500")));

    const QString events = f.Pdf("events.pdf");
    // The event report is requested with no --from or --to.
    EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("events"), QStringLiteral("--serial"), kSerial, QStringLiteral("--pdf"), events}), 0);
    const QString eventText = Squeezed(PdfText(events));
    EXPECT_TRUE(eventText.contains(QStringLiteral("Старт(рестарт) системы")));
    EXPECT_TRUE(eventText.contains(QStringLiteral("ВНИМАНИЕ! Напряжение батарей системы ниже 7V (требуется замена)\n")))
        << "an event text longer than 60 characters is printed whole\n" << qPrintable(eventText);

    // The exit codes this test expects are 1 for an unknown report name and 2 for an impossible
    // date (31.02), a reversed period or a serial with no meter. It expects 3 when the PDF cannot
    // be written.
    EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("weekly"), QStringLiteral("--serial"), kSerial, QStringLiteral("--pdf"), pdf}), 1);
    EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("hourly"), QStringLiteral("--serial"), kSerial, QStringLiteral("--from"),
                   QStringLiteral("31.02.2010 01:00:00"), QStringLiteral("--to"), QStringLiteral("05.12.2010 00:00:00"),
                   QStringLiteral("--pdf"), pdf}),
              2);
    EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("daily"), QStringLiteral("--serial"), kSerial, QStringLiteral("--from"),
                   QStringLiteral("05.12.2010 00:00:00"), QStringLiteral("--to"), QStringLiteral("01.12.2010 00:00:00"),
                   QStringLiteral("--pdf"), pdf}),
              2)
        << "a period that ends before it begins";
    EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("daily"), QStringLiteral("--serial"), QStringLiteral("9999"),
                   QStringLiteral("--from"), QStringLiteral("01.12.2010 00:00:00"), QStringLiteral("--to"),
                   QStringLiteral("05.12.2010 00:00:00"), QStringLiteral("--pdf"), pdf}),
              2);
    EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("hourly"), QStringLiteral("--serial"), kSerial, QStringLiteral("--from"),
                   QStringLiteral("04.12.2010 01:00:00"), QStringLiteral("--to"), QStringLiteral("05.12.2010 00:00:00"),
                   QStringLiteral("--pdf"), f.Pdf("no/such/folder/x.pdf")}),
              3);
}

// Reports of one program folder written at the same time by several
// processes: each succeeds with its own rows, and their scratch tables are gone.
TEST(ReportCommandLine, ReportsAtTheSameTimeDoNotMix)
{
    Fixture f;
    f.home.AddMeter(kSerial);
    f.home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 30));
    f.home.AppendEvents(kSerial, {{At(4, 12, 2010, 5), 2, 0, 0, 0}, {At(4, 12, 2010, 6), 2, 0, 0, 0},
                                  {At(4, 12, 2010, 7), 2, 0, 0, 0}, {At(4, 12, 2010, 8), 2, 0, 0, 0}});
    const struct {
        QStringList args;
        int rows;  // lines with a date of 04.12.2010
    } cases[] = {
        {{"hourly", "--from", "04.12.2010 01:00:00", "--to", "04.12.2010 02:00:00"}, 2},
        {{"hourly", "--from", "04.12.2010 03:00:00", "--to", "04.12.2010 09:00:00"}, 7},
        {{"events", "--from", "1", "--to", "1"}, 1},
        {{"events"}, 4},
    };
    // Three rounds of four cases make twelve viewer processes. All are started before the first is
    // waited on, so they overlap on one home.
    constexpr int kRounds = 3;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < std::size(cases); ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Each run writes its own PDF, named by round and case.
            p->start(QStringLiteral(VG_BIN_DIR "/VgView_K57"),
                     QStringList{"--home", f.home.Path(), "--serial", kSerial, "--pdf",
                                 f.Pdf(qPrintable(QStringLiteral("r%1-%2.pdf").arg(round).arg(i))), "--report"} +
                         cases[i].args);
            runs.push_back(std::move(p));
        }
    for (size_t n = 0; n < runs.size(); ++n) {
        ASSERT_TRUE(runs[n]->waitForFinished(120000));
        EXPECT_EQ(runs[n]->exitCode(), 0) << n;
        // The runs were pushed round by round, so n maps back to round n / 4 and case n % 4. Run
        // 6, for example, is case 2 of round 1 and writes r1-2.pdf.
        const auto& c = cases[n % std::size(cases)];
        const QString text = PdfText(f.Pdf(qPrintable(QStringLiteral("r%1-%2.pdf").arg(n / std::size(cases)).arg(n % std::size(cases)))));
        // Counts lines that open with the fixture date and an hour. That gives two rows for 01:00
        // to 02:00, seven for 03:00 to 09:00, one event for the range 1 to 1, and all four events
        // otherwise.
        EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("(?m)^\\s*04\\.12\\.2010\\s+\\d\\d:"))), c.rows)
            << c.args.join(' ').toStdString() << "\n" << qPrintable(text);
    }
    // Once every run has ended, no temp* file may remain in the archive folder.
    EXPECT_TRUE(QDir(f.home.Baza()).entryList({QStringLiteral("temp*")}).isEmpty());
}

// The viewer's start checks the settings file for passwords that others can read.
TEST(ReportCommandLine, ASettingsFileWithAPasswordOthersCanReadIsWarnedAbout)
{
    Fixture f;
    f.home.AddMeter(kSerial);
    const QString settings = QDir(f.home.Path()).filePath(QStringLiteral("VgNetk57.ini"));
    QFile file(settings);
    // Opening in append mode keeps what AddMeter wrote and adds a section holding a password, with
    // CRLF line ends.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("[Publish]\r\nMqttPassword=secret\r\n");
    file.close();
    // Group read permission must bring the warning and owner-only permission must not. In both
    // cases the report still exits with 0.
    for (const auto& [mode, warned] : {std::pair{QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, true},
                                       std::pair{QFile::ReadOwner | QFile::WriteOwner, false}}) {
        ASSERT_TRUE(QFile::setPermissions(settings, mode));
        QProcess p;
        p.start(QStringLiteral(VG_BIN_DIR "/VgView_K57"),
                {QStringLiteral("--home"), f.home.Path(), QStringLiteral("--report"), QStringLiteral("events"),
                 QStringLiteral("--serial"), kSerial, QStringLiteral("--pdf"), f.Pdf("events.pdf")});
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0);
        // Standard error is decoded in the local 8-bit encoding, and the warning must name the
        // settings file's full path.
        const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(errors.contains(settings + QStringLiteral(" хранит пароль, а прочитать его могут и другие пользователи")), warned)
            << errors.toStdString();
    }
}

}  // namespace

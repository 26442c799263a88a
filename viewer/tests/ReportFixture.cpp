/*
 * Builds inputs for report tests and reads their outputs back. Meter times are encoded through
 * Oldk57::EncodeTime. Current readings go into a meter's C.dbf as one batch, and hourly archive
 * rows are generated from a start time. A report's scratch table and its PDF text are read back so
 * tests can compare them. Requests made here point at the home's archive folder, with the meter as
 * its own partner until a test changes that.
 */
#include "ReportFixture.h"

#include "ArchiveTime.h"
#include "DbfTable.h"

#include <QProcess>

uint32_t At(int day, int month, int year, int hour, int minute, int second)
{
    // The fields go smallest first, seconds through year, so At(4, 12, 2010, 1) is 04.12.2010
    // 01:00:00.
    return *Oldk57::EncodeTime({uint8_t(second), uint8_t(minute), uint8_t(hour), uint8_t(day), uint8_t(month), uint16_t(year)});
}

void AppendCurrentRows(ViewerHome& home, const QString& serial, const std::vector<CurrentRow>& rows)
{
    DbfTable t(home.Table(serial, "C.dbf"), DbfTable::Mode::Append);
    // Rows are added inside one batch that is committed only after the loop. Every column except
    // the dates, times, totals and WORKTIME is fixed, so each row reports the same readings, such
    // as V 3.60 and T1 65.4321.
    t.BeginBatch();
    for (const CurrentRow& r : rows) {
        t.Append();
        t.SetString(QStringLiteral("COMTIME"), QStringLiteral("12:00:00"));
        // An empty comDate falls back to 01.01.99, so the field is never left blank.
        t.SetString(QStringLiteral("COMDATE"), r.comDate.isEmpty() ? QStringLiteral("01.01.99") : r.comDate);
        t.SetString(QStringLiteral("BOARDDATE"), r.boardDate);
        t.SetString(QStringLiteral("BOARDTIME"), r.boardTime);
        t.SetString(QStringLiteral("CONDITION"), QStringLiteral("Норма"));
        t.SetDouble(QStringLiteral("V"), 3.6);
        t.SetDouble(QStringLiteral("T"), 21.5);
        t.SetDouble(QStringLiteral("T1"), 65.4321);
        t.SetDouble(QStringLiteral("T2"), 41.5);
        t.SetDouble(QStringLiteral("UM"), 1.23456);
        t.SetDouble(QStringLiteral("E"), 0.25);
        t.SetDouble(QStringLiteral("ALLUM"), r.allUm);
        t.SetDouble(QStringLiteral("ALLE"), r.allE);
        t.SetString(QStringLiteral("WORKTIME"), r.workTime);
        t.Post();
    }
    t.CommitBatch();
}

std::vector<ArchiveRow> HourlyRows(uint32_t first, int count)
{
    std::vector<ArchiveRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({int64_t(first) + 3600 * i, 60.0 + i, 40.0, 1.0 + i / 10.0, 0.5});
    return rows;
}

std::vector<ScratchRow> ReadScratch(const QString& path)
{
    DbfTable t(path);
    const auto has = [&](const char* name) {
        for (const DbfField& f : t.Fields())
            if (f.name == QLatin1String(name))
                return true;
        return false;
    };
    // A column the table lacks reads as 0, so one reader serves the scratch tables of every
    // layout. DATE and TIMES are read without this check.
    const auto number = [&](const char* name) { return has(name) ? t.AsDouble(QString::fromLatin1(name)) : 0.0; };
    std::vector<ScratchRow> rows;
    for (t.First(); !t.Eof(); t.Next()) {
        ScratchRow r;
        r.date = t.AsString(QStringLiteral("DATE"));
        r.times = t.AsString(QStringLiteral("TIMES"));
        r.t1 = number("T1");
        r.t2 = number("T2");
        r.t21 = number("T21");
        r.muv = number("MUV");
        r.ev = number("EV");
        r.ev2 = number("EV2");
        r.muv2 = number("MUV2");
        // The TMUV value is truncated to an int.
        r.kind = int(number("TMUV"));
        rows.push_back(r);
    }
    return rows;
}

ReportRequest ArchiveRequest(const ViewerHome& home, ReportKind kind, const QString& serial)
{
    ReportRequest r;
    r.kind = kind;
    r.archiveFolder = home.Baza();
    r.serial = serial;
    // The partner is the meter itself unless the caller changes it.
    r.partnerSerial = serial;
    return r;
}

QString PdfText(const QString& pdf)
{
    QProcess p;
    // "-" sends the text to standard output. The exit status is not checked, so a missing tool or
    // a run longer than 60 s gives whatever output arrived, possibly none.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

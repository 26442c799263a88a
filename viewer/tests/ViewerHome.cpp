/*
 * Builds a program folder for the viewer to read. The constructor creates the Baza and Lib
 * subfolders and points VgNetk57.ini at them, so it must come first. AddMeter then lists a meter
 * in VgNetk57.ini and registers it in VgDevices.ini. SetRegister and SetDevice1 change single keys
 * afterwards. CreateTables makes a meter's empty archive tables. The Append helpers open those
 * existing tables in append mode, so a meter's tables must be created before any rows are written.
 * Every INI write goes through a new TIniFile on the file's path.
 */
#include "ViewerHome.h"

#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "TIniFile.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>

// An empty folder selects m_temp's path; a non-empty one is used as given. Baza() and Lib() are
// joined onto this path, so the PathBaza and PathLib values written below are only absolute when
// the path is.
ViewerHome::ViewerHome(const QString& folder) : m_path(folder.isEmpty() ? m_temp.path() : folder)
{
    QDir().mkpath(Baza());
    QDir().mkpath(Lib());
    TIniFile settings(File(QStringLiteral("VgNetk57.ini")));
    settings.WriteString(QStringLiteral("Adjustments Main"), QStringLiteral("PathBaza"), Baza());
    settings.WriteString(QStringLiteral("Adjustments Main"), QStringLiteral("PathLib"), Lib());
}

QString ViewerHome::Baza() const
{
    return File(QStringLiteral("Baza"));
}

QString ViewerHome::Lib() const
{
    return File(QStringLiteral("Lib"));
}

QString ViewerHome::File(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

// Lists the key as a K57 device and gives it a register section under the same name. Serial is set
// equal to the key, which SetRegister can later override. DeviseTipe is written only for a
// non-empty type. With library set, an empty VgDevice_<type>.so file is created in Lib, using "0"
// for an empty type, so meters of one type share one file.
void ViewerHome::AddMeter(const QString& key, const QString& type, int connectType, bool library)
{
    TIniFile(File(QStringLiteral("VgNetk57.ini"))).WriteString(QStringLiteral("Devises"), key, QStringLiteral("K57"));
    TIniFile reg(File(QStringLiteral("VgDevices.ini")));
    if (!type.isEmpty())
        reg.WriteString(key, QStringLiteral("DeviseTipe"), type);
    reg.WriteString(key, QStringLiteral("Serial"), key);
    reg.WriteString(key, QStringLiteral("ConnectType"), QString::number(connectType));
    if (library) {
        QFile plugin(QDir(Lib()).filePath(QStringLiteral("VgDevice_%1.so").arg(type.isEmpty() ? QStringLiteral("0") : type)));
        plugin.open(QIODevice::WriteOnly);
    }
}

void ViewerHome::SetRegister(const QString& section, const QString& key, const QString& value)
{
    TIniFile(File(QStringLiteral("VgDevices.ini"))).WriteString(section, key, value);
}

void ViewerHome::SetDevice1(const QString& serial, const QString& key, const QString& value)
{
    TIniFile(File(QStringLiteral("Device_1.ini"))).WriteString(serial, key, value);
}

void ViewerHome::CreateTables(const QString& serial)
{
    CreateArchiveFiles(Baza(), serial);
}

QString ViewerHome::Table(const QString& serial, const char* suffix) const
{
    return ArchiveFiles::TablePath(Baza(), serial, suffix);
}

// Writes all rows in one batch: each row is appended, given its six fields and posted, and
// CommitBatch runs once after the last row.
void ViewerHome::AppendArchive(const QString& serial, const char* suffix, const std::vector<ArchiveRow>& rows)
{
    DbfTable t(Table(serial, suffix), DbfTable::Mode::Append);
    t.BeginBatch();
    for (const ArchiveRow& r : rows) {
        t.Append();
        t.SetInteger(QStringLiteral("TIME"), r.time);
        t.SetDouble(QStringLiteral("T1"), r.t1);
        t.SetDouble(QStringLiteral("T2"), r.t2);
        t.SetDouble(QStringLiteral("MUV"), r.muv);
        t.SetDouble(QStringLiteral("EV"), r.ev);
        t.SetInteger(QStringLiteral("PFLASH"), r.pflash);
        t.Post();
    }
    t.CommitBatch();
}

void ViewerHome::AppendSeries(const QString& serial, const char* suffix, int count, uint32_t first, uint32_t step)
{
    // Rows are generated and written at most 10000 per AppendArchive call. For example, a count of
    // 25000 gives batches of 10000, 10000 and 5000.
    constexpr int kBatch = 10000;
    for (int done = 0; done < count; done += kBatch) {
        std::vector<ArchiveRow> rows;
        for (int i = done; i < std::min(count, done + kBatch); ++i) {
            // A day's swing of the supply temperature and a slow seasonal one.
            const double phase = 2 * M_PI * (i % 24) / 24.0, season = std::cos(2 * M_PI * (i % 8760) / 8760.0);
            // Rounds to hundredths. At i = 0 the supply temperature is 70 + 0 + 10 = 80.00 and the
            // return temperature is 45 + 0 + 5 = 50.00.
            const auto cents = [](double v) { return std::round(v * 100) / 100; };
            // TIME is computed in 64 bits as first + i·step. MUV cycles 1.25 to 2.0 in eighths
            // every 7 rows. EV cycles 0.0625 to 0.1875 in 0.03125 steps every 5 rows. PFLASH runs
            // 3104 to 12694 in tens every 960 rows.
            rows.push_back({int64_t(first) + int64_t(i) * step, cents(70 + 5 * std::sin(phase) + 10 * season),
                            cents(45 + 2 * std::sin(phase) + 5 * season), 1.25 + (i % 7) * 0.125,
                            0.0625 + (i % 5) * 0.03125, 3104 + (i % 960) * 10});
        }
        AppendArchive(serial, suffix, rows);
    }
}

// Writes every given event in one batch, setting only TIME, TYPE, the three PARAMETR fields and
// PFLASH of each row.
void ViewerHome::AppendEvents(const QString& serial, const std::vector<EventRow>& rows)
{
    DbfTable t(Table(serial, "M.dbf"), DbfTable::Mode::Append);
    t.BeginBatch();
    for (const EventRow& r : rows) {
        t.Append();
        t.SetInteger(QStringLiteral("TIME"), r.time);
        t.SetInteger(QStringLiteral("TYPE"), r.type);
        t.SetInteger(QStringLiteral("PARAMETR1"), r.p1);
        t.SetInteger(QStringLiteral("PARAMETR2"), r.p2);
        t.SetInteger(QStringLiteral("PARAMETR3"), r.p3);
        t.SetInteger(QStringLiteral("PFLASH"), r.pflash);
        t.Post();
    }
    t.CommitBatch();
}

// Rows differ only in the minute, i % 60, of COMTIME and BOARDTIME, and in T1 = 70.125 + i. Every
// other field holds the same value in every row.
void ViewerHome::AppendCurrent(const QString& serial, int count)
{
    DbfTable t(Table(serial, "C.dbf"), DbfTable::Mode::Append);
    t.BeginBatch();
    for (int i = 0; i < count; ++i) {
        t.Append();
        t.SetString(QStringLiteral("COMTIME"), QStringLiteral("18:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
        t.SetString(QStringLiteral("COMDATE"), QStringLiteral("02.12.10"));
        t.SetString(QStringLiteral("BOARDTIME"), QStringLiteral("18:%1:05").arg(i % 60, 2, 10, QLatin1Char('0')));
        t.SetString(QStringLiteral("BOARDDATE"), QStringLiteral("02.12.2010"));
        t.SetString(QStringLiteral("CONDITION"), QStringLiteral("ОК"));
        t.SetDouble(QStringLiteral("V"), 3.6);
        t.SetDouble(QStringLiteral("T"), 21.5);
        t.SetDouble(QStringLiteral("T1"), 70.125 + i);
        t.SetDouble(QStringLiteral("T2"), 45.25);
        t.SetDouble(QStringLiteral("UM"), 1.5);
        t.SetDouble(QStringLiteral("E"), 0.0625);
        t.SetDouble(QStringLiteral("ALLUM"), 12345.678);
        t.SetDouble(QStringLiteral("ALLE"), 987.654321);
        t.SetString(QStringLiteral("WORKTIME"), QStringLiteral("123:04:05"));
        t.Post();
    }
    t.CommitBatch();
}

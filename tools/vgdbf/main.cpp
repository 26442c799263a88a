// vgdbf: the archive tables from the command line.
//   vgdbf create-archive DIR SERIAL   the meter's archive files (as the poller makes them)
//   vgdbf dump FILE [--format csv|json] [--from MOMENT] [--to MOMENT] [--decode]
//                                     rows as CSV (UTF-8, header line, numbers as stored)
//                                     or a JSON array of objects; --from/--to keep the
//                                     rows whose moment lies between them (both included);
//                                     --decode writes TIME as a moment, adds event texts
//   vgdbf check FILE                  exit 0 only when table and index are consistent
//   vgdbf info FILE                   columns, record count, tags
#include "ArchiveFiles.h"
#include "CdxFile.h"
#include "DbfCheck.h"
#include "DbfError.h"
#include "DbfFile.h"
#include "DbfLocking.h"
#include "DbfTable.h"
#include "RowFormat.h"
#include "SerialText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <string>

namespace {

void Print(FILE* out, const QString& text) { std::fputs(text.toUtf8().constData(), out); }

struct DumpOptions {
    QString path;
    bool json = false;
    bool decode = false;
    std::optional<uint32_t> from, to;
};

// Rows go through one buffer, written out in large pieces.
class Output {
public:
    ~Output() { Flush(); }
    std::string& Buffer() { return m_buffer; }
    void Written()
    {
        if (m_buffer.size() >= kChunk)
            Flush();
    }
    void Flush()
    {
        std::fwrite(m_buffer.data(), 1, m_buffer.size(), stdout);
        m_buffer.clear();
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    std::string m_buffer;
};

int Dump(const DumpOptions& options)
{
    DbfTable table(options.path);
    const RowFormat format(table.Fields(), options.decode);
    const bool filter = options.from || options.to;
    if (filter && !format.HasMoment()) {
        Print(stderr, QStringLiteral("%1: the table has no TIME (or BOARDDATE and BOARDTIME) column to filter by\n").arg(table.Path()));
        return 1;
    }
    ArchiveMoment moments;
    Output output;
    std::string& out = output.Buffer();
    out.reserve(2 << 20);
    if (options.json)
        out.append("[");
    else
        format.AppendCsvHeader(out);
    bool first = true;
    for (table.First(); !table.Eof(); table.Next()) {
        if (filter) {
            const auto time = format.Time(table);
            if (!time || (options.from && *time < *options.from) || (options.to && *time > *options.to))
                continue;
        }
        if (options.json) {
            out.append(first ? "\n{" : ",\n{");
            format.AppendJsonColumns(out, table, moments);
            out.push_back('}');
        } else {
            format.AppendCsvRow(out, table, moments);
        }
        first = false;
        output.Written();
    }
    if (options.json)
        out.append("\n]\n");
    return 0;
}

// dump FILE [--format csv|json] [--from MOMENT] [--to MOMENT] [--decode]; none for bad arguments.
std::optional<DumpOptions> ParseDump(const QStringList& args)
{
    DumpOptions options;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--decode")) {
            options.decode = true;
        } else if (a == QLatin1String("--format") && hasValue) {
            const QString f = args[++i];
            if (f != QLatin1String("csv") && f != QLatin1String("json"))
                return std::nullopt;
            options.json = f == QLatin1String("json");
        } else if ((a == QLatin1String("--from") || a == QLatin1String("--to")) && hasValue) {
            const auto time = ArchiveMoment::ParseMoment(args[++i]);
            if (!time) {
                Print(stderr, QStringLiteral("vgdbf: %1 is not a moment of 1993..2099 (YYYY-MM-DD[THH:MM[:SS]])\n").arg(args[i]));
                return std::nullopt;
            }
            (a == QLatin1String("--from") ? options.from : options.to) = time;
        } else if (!a.startsWith(QLatin1String("--")) && options.path.isEmpty()) {
            options.path = a;
        } else {
            return std::nullopt;
        }
    }
    if (options.path.isEmpty())
        return std::nullopt;
    return options;
}

int Check(const QString& path)
{
    const DbfCheckResult result = CheckTable(path);
    for (const QString& note : result.notes)
        Print(stdout, QStringLiteral("%1: note: %2\n").arg(path, note));
    for (const QString& problem : result.problems)
        Print(stderr, problem + QLatin1Char('\n'));
    if (!result.problems.isEmpty())
        return 1;
    Print(stdout, QStringLiteral("%1: consistent\n").arg(path));
    return 0;
}

int Info(const QString& path)
{
    DbfTable table(path);
    Print(stdout, QStringLiteral("%1: %2 records\n").arg(table.Path()).arg(table.RecordCount()));
    for (const DbfField& f : table.Fields())
        Print(stdout, QStringLiteral("  %1 %2(%3,%4)\n").arg(f.name.leftJustified(10)).arg(QChar::fromLatin1(f.type)).arg(f.width).arg(f.decimals));
    const QString indexPath = DbfTable::ResolvePath(DbfTable::IndexPath(table.Path()));
    if (QFileInfo::exists(indexPath)) {
        DbfFile file(table.Path(), DbfFile::Access::Read);
        DbfLocking::OpenShared(file);
        const CdxFile index(indexPath, false, DbfHeader::Read(file));
        for (const CdxTagInfo& tag : index.Tags())
            Print(stdout, QStringLiteral("  tag %1 key %2 (%3-byte keys)\n").arg(tag.name, tag.expression).arg(tag.format.length));
    }
    return 0;
}

int Usage()
{
    Print(stderr, QStringLiteral("usage: vgdbf create-archive DIR SERIAL | dump FILE [--format csv|json] [--from MOMENT] [--to MOMENT] [--decode]\n"
                                         "       | check FILE | info FILE\n"));
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const QString command = args.front();
    if (command == QLatin1String("--version")) {
        Print(stdout, QStringLiteral("vgdbf " VG_VERSION "\n"));
        return 0;
    }
    if (command == QLatin1String("--help")) {
        Print(stdout, QStringLiteral("usage: vgdbf create-archive DIR SERIAL | dump FILE | check FILE | info FILE | --version\n"
                                     "Exit codes: 0 done (check: table and index sound); 1 a table error (printed);\n"
                                     "2 wrong command line.\n"));
        return 0;
    }
    try {
        if ((command == QLatin1String("create-archive") || command == QLatin1String("create")) && args.size() == 3) {
            // The serial names files in DIR: it must not lead out of it or be a pattern.
            if (!IsSafeSerial(args[2])) {
                Print(stderr, QStringLiteral("vgdbf: serial \"%1\": expected a name of files in %2 (no path separator, "
                                             "\"..\", '*', '?', control character, leading dot or blank, trailing blank)\n")
                                  .arg(args[2], args[1]));
                return 2;
            }
            CreateArchiveFiles(args[1], args[2]);
            return 0;
        }
        if (command == QLatin1String("dump")) {
            const auto options = ParseDump(args);
            return options ? Dump(*options) : Usage();
        }
        if (args.size() != 2)
            return Usage();
        if (command == QLatin1String("check"))
            return Check(args[1]);
        if (command == QLatin1String("info"))
            return Info(args[1]);
        return Usage();
    } catch (const DbfError& e) {
        Print(stderr, e.Message() + QLatin1Char('\n'));
        return 1;
    }
}

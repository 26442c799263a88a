// vgdbf: the archive tables from the command line.
//   vgdbf create-archive DIR SERIAL   the meter's archive files (as the poller makes them)
//   vgdbf dump FILE [--format csv|json] [--from MOMENT] [--to MOMENT] [--decode]
//                                     rows as CSV (UTF-8, header line, numbers as stored)
//                                     or a JSON array of objects; --from/--to keep the
//                                     rows whose moment lies between them (both included);
//                                     --decode writes TIME as a moment, adds event texts
//   vgdbf check FILE                  exit 0 only when table and index are consistent
//   vgdbf repair FILE                 counted records cut short at the end cut off; a missing
//                                     or damaged index put aside and built from the records
//   vgdbf info FILE                   columns, record count, tags
//   vgdbf load DIR SERIAL --pg CONNECTION [--schema NAME] [--site NAME]
//                                     the meter's archive into the PostgreSQL store
#include "ArchiveFiles.h"
#include "CdxFile.h"
#include "DbfCheck.h"
#include "DbfError.h"
#include "DbfFile.h"
#include "DbfLocking.h"
#include "DbfRepair.h"
#include "DbfTable.h"
#include "LoadCommand.h"
#include "RowFormat.h"
#include "SerialText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <string>

namespace {

// Writes the text as UTF-8 without adding a newline; callers end their own lines.
void Print(FILE* out, const QString& text) { std::fputs(text.toUtf8().constData(), out); }

// An unset from or to leaves that end of the range open; path is the single positional argument.
struct DumpOptions {
    QString path;
    bool json = false;
    bool decode = false;
    std::optional<uint32_t> from, to;
};

// Rows go through one buffer, written out in large pieces.
class Output {
public:
    // Writes out whatever is left in the buffer when Dump returns, including the closing bracket
    // appended after the loop; it also runs when an exception unwinds out of Dump.
    ~Output() { Flush(); }
    std::string& Buffer() { return m_buffer; }
    // Called after each row. The buffer is written only once it holds at least kChunk bytes (1
    // MiB), so stdout sees few large writes instead of one per row.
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
    // Checked before any output, so a refused filter writes nothing to stdout.
    if (filter && !format.HasMoment()) {
        Print(stderr, QStringLiteral("%1: the table has no TIME (or BOARDDATE and BOARDTIME) column to filter by\n").arg(table.Path()));
        return 1;
    }
    ArchiveMoment moments;
    Output output;
    std::string& out = output.Buffer();
    // Twice kChunk: a buffer just under 1 MiB plus one more row stays within this reservation
    // before Written flushes it, unless that row is very large.
    out.reserve(2 << 20);
    if (options.json)
        out.append("[");
    else
        format.AppendCsvHeader(out);
    bool first = true;
    for (table.First(); !table.Eof(); table.Next()) {
        if (filter) {
            const auto time = format.Time(table);
            // When a filter is set, rows without a moment are dropped. Both bounds are inclusive:
            // with --to at moment 200, a row at 200 stays and a row at 201 goes.
            if (!time || (options.from && *time < *options.from) || (options.to && *time > *options.to))
                continue;
        }
        if (options.json) {
            // The separator goes before every object except the first, giving "[" then "\n{…}",
            // ",\n{…}" and so on, closed by "\n]" after the loop.
            out.append(first ? "\n{" : ",\n{");
            format.AppendJsonColumns(out, table, moments);
            out.push_back('}');
        } else {
            format.AppendCsvRow(out, table, moments);
        }
        // Reached only for rows actually written, because filtered rows continue above; so the
        // first written object gets no leading comma even after skipped rows.
        first = false;
        output.Written();
    }
    if (options.json)
        out.append("\n]\n");
    return 0;
}

// dump FILE [--format csv|json] [--from MOMENT] [--to MOMENT] [--decode];
// an option's value is the next argument or follows '='. Sets `error` for bad arguments.
std::optional<DumpOptions> ParseDump(const QStringList& args, QString& error)
{
    // Options may come in any order and may repeat; the last --format, --from or --to given wins.
    DumpOptions options;
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString a = args[i];
        std::optional<QString> value;
        // "--from=2010-12-02" splits into the option --from and the value 2010-12-02. Arguments
        // not starting with -- keep any '=', so a path containing '=' stays whole.
        if (a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('='))) {
            value = a.mid(a.indexOf(QLatin1Char('=')) + 1);
            a = a.left(a.indexOf(QLatin1Char('=')));
        }
        // Returns the '=' value when one was given. Otherwise it consumes the next argument by
        // advancing i, so the loop skips it. With neither, it sets error and returns nothing.
        const auto take = [&]() -> std::optional<QString> {
            if (value)
                return value;
            if (i + 1 < args.size())
                return args[++i];
            error = QStringLiteral("%1 needs a value").arg(a);
            return std::nullopt;
        };
        // --decode takes no value, so "--decode=x" has one and falls through to the unknown-option
        // branch.
        if (a == QLatin1String("--decode") && !value) {
            options.decode = true;
        } else if (a == QLatin1String("--format")) {
            const auto f = take();
            if (!f)
                return std::nullopt;
            if (*f != QLatin1String("csv") && *f != QLatin1String("json")) {
                error = QStringLiteral("--format \"%1\": expected csv or json").arg(*f);
                return std::nullopt;
            }
            options.json = *f == QLatin1String("json");
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            const auto text = take();
            if (!text)
                return std::nullopt;
            const auto time = ArchiveMoment::ParseMoment(*text);
            if (!time) {
                error = QStringLiteral("%1 is not a moment of 1993..2099 (YYYY-MM-DD[THH:MM[:SS]])").arg(*text);
                return std::nullopt;
            }
            (a == QLatin1String("--from") ? options.from : options.to) = time;
        } else if (!a.startsWith(QLatin1String("--")) && options.path.isEmpty()) {
            options.path = a;
        } else {
            // args[i] shows the option as typed, including any =value that was cut off above.
            error = a.startsWith(QLatin1String("--")) ? QStringLiteral("unknown option %1").arg(args[i])
                                                       : QStringLiteral("unexpected argument \"%1\"").arg(a);
            return std::nullopt;
        }
    }
    // Options alone leave path empty, so a dump without FILE is refused here.
    if (options.path.isEmpty()) {
        error = QStringLiteral("dump needs a FILE");
        return std::nullopt;
    }
    return options;
}

int Check(const QString& path)
{
    // Notes go to stdout and never change the exit code; any problem goes to stderr and makes the
    // exit code 1.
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

int Repair(const QString& path)
{
    DbfTags tags;
    // Tags come from the archive table definition only when the file is recognised as an archive
    // kind; otherwise RepairTable gets default DbfTags.
    if (const auto kind = ArchiveFiles::KindOfFile(path))
        tags = ArchiveFiles::Table(*kind).tags;
    const DbfRepairReport report = RepairTable(path, tags);
    // Printed independently of the index messages below, so a single repair can report both a cut
    // record and an index outcome.
    if (report.cutRecords)
        Print(stdout, QStringLiteral("%1: %2 counted record(s) cut short at the end of the file (%3 bytes left of them): "
                                     "never written whole, cut off\n")
                          .arg(path, QString::number(report.cutRecords), QString::number(report.cutBytes)));
    // At most one of the three index outcomes prints, checked in this order. Changed alone decides
    // the nothing-to-repair line. The exit code is 0 whenever RepairTable returns a report.
    if (report.indexProblem == QLatin1String("missing"))
        Print(stdout, QStringLiteral("%1: the index was missing: built from the records\n").arg(path));
    else if (!report.indexProblem.isEmpty())
        Print(stdout, QStringLiteral("%1: the index was damaged (%2): put aside as %3, built from the records\n")
                          .arg(path, report.indexProblem, report.damagedIndex));
    else if (report.halfUpdated)
        Print(stdout, QStringLiteral("%1: completed what a writer cut off left\n").arg(path));
    if (!report.Changed())
        Print(stdout, QStringLiteral("%1: nothing to repair\n").arg(path));
    return 0;
}

int Info(const QString& path)
{
    DbfTable table(path);
    Print(stdout, QStringLiteral("%1: %2 records\n").arg(table.Path(), QString::number(table.RecordCount())));
    for (const DbfField& f : table.Fields())
        Print(stdout, QStringLiteral("  %1 %2(%3,%4)\n")
                          .arg(f.name.leftJustified(10), QChar::fromLatin1(f.type), QString::number(f.width), QString::number(f.decimals)));
    // Tags are listed only when the resolved index file exists; without one, only the record count
    // and columns are printed.
    const QString indexPath = DbfTable::ResolvePath(DbfTable::IndexPath(table.Path()));
    if (QFileInfo::exists(indexPath)) {
        // The table is opened read-only under a shared lock so its header can be read and handed
        // to the index reader.
        DbfFile file(table.Path(), DbfFile::Access::Read);
        DbfLocking::OpenShared(file);
        const CdxFile index(indexPath, false, DbfHeader::Read(file));
        for (const CdxTagInfo& tag : index.Tags())
            Print(stdout, QStringLiteral("  tag %1 key %2 (%3-byte keys)\n").arg(tag.name, tag.expression, QString::number(tag.format.length)));
    }
    return 0;
}

// One line for a wrong command line.
int Usage(const QString& why)
{
    // Exit code 2 marks a wrong command line, matching the help text.
    Print(stderr, QStringLiteral("vgdbf: %1 (vgdbf --help)\n").arg(why));
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program name, so args[0] is the command; LoadCommand relies on this.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage(QStringLiteral("a command is needed"));
    const QString command = args.front();
    if (command == QLatin1String("--version")) {
        // VG_VERSION is joined to the literal at compile time, so it must expand to a string
        // literal.
        Print(stdout, QStringLiteral("vgdbf " VG_VERSION "\n"));
        return 0;
    }
    if (command == QLatin1String("--help")) {
        Print(stdout, QStringLiteral("usage: vgdbf create-archive DIR SERIAL | dump FILE [--format csv|json] [--from MOMENT]\n"
                                     "       [--to MOMENT] [--decode] | check FILE | repair FILE | info FILE\n"
                                     "       | load DIR SERIAL --pg CONNECTION [--schema NAME] [--site NAME] | --version\n"
                                     "Exit codes: 0 done (check: table and index sound; repair: nothing left to repair); 1 a table error (printed);\n"
                                     "2 wrong command line.\n"));
        return 0;
    }
    try {
        // create and create-archive with exactly DIR and SERIAL are handled here. Any other
        // argument count falls through to the count check below and exits 2.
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
        if (command == QLatin1String("load"))
            return LoadCommand(args);
        if (command == QLatin1String("dump")) {
            QString error;
            const auto options = ParseDump(args, error);
            return options ? Dump(*options) : Usage(error);
        }
        // Only check, info, repair and a miscounted create reach this point. Unknown commands exit
        // 2 before any file is touched.
        const bool known = command == QLatin1String("check") || command == QLatin1String("info") || command == QLatin1String("repair") ||
                           command == QLatin1String("create-archive") || command == QLatin1String("create");
        if (!known)
            return Usage(QStringLiteral("unknown command \"%1\"").arg(command));
        // needed counts the command itself: "check FILE" has 2 arguments, and the message then
        // says 1.
        const int needed = command.startsWith(QLatin1String("create")) ? 3 : 2;
        if (args.size() != needed)
            return Usage(QStringLiteral("%1 takes %2 argument(s)").arg(command, QString::number(needed - 1)));
        if (command == QLatin1String("check"))
            return Check(args[1]);
        if (command == QLatin1String("repair"))
            return Repair(args[1]);
        // Only info is left after the known-command check.
        return Info(args[1]);
    } catch (const DbfError& e) {
        Print(stderr, e.Message() + QLatin1Char('\n'));
        return 1;
    } catch (const std::exception& e) {
        Print(stderr, QStringLiteral("vgdbf: %1\n").arg(QString::fromUtf8(e.what())));
        return 1;
    }
}

// vgdbf: the archive tables from the command line.
//   vgdbf create-archive DIR SERIAL   the meter's archive files (as the poller makes them)
//   vgdbf dump FILE                   rows as CSV (UTF-8, header line, numbers as stored)
//   vgdbf check FILE                  exit 0 only when table and index are consistent
//   vgdbf info FILE                   columns, record count, tags
#include "ArchiveFiles.h"
#include "CdxFile.h"
#include "DbfCheck.h"
#include "DbfError.h"
#include "DbfFile.h"
#include "DbfLocking.h"
#include "DbfTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

void Print(FILE* out, const QString& text) { std::fputs(text.toUtf8().constData(), out); }

QString CsvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

int Dump(const QString& path)
{
    DbfTable table(path);
    QStringList names;
    for (const DbfField& f : table.Fields())
        names << CsvField(f.name);
    Print(stdout, names.join(QLatin1Char(',')) + QLatin1Char('\n'));
    const int columns = int(table.Fields().size());
    for (table.First(); !table.Eof(); table.Next()) {
        QStringList row;
        for (int i = 0; i < columns; ++i)
            row << CsvField(table.AsString(i));
        Print(stdout, row.join(QLatin1Char(',')) + QLatin1Char('\n'));
    }
    return 0;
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
    Print(stderr, QStringLiteral("usage: vgdbf create-archive DIR SERIAL | dump FILE | check FILE | info FILE\n"));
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
            CreateArchiveFiles(args[1], args[2]);
            return 0;
        }
        if (args.size() != 2)
            return Usage();
        if (command == QLatin1String("dump"))
            return Dump(args[1]);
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

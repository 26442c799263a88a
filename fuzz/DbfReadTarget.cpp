// A table and its index from the fuzz input, opened for reading or for
// appending (which repairs what it finds) and read through: damage must end
// in a DbfError naming the file, never in a crash or a wrong-sized read.
#include "FuzzInput.h"
#include "FuzzScratch.h"
#include "FuzzTargets.h"

#include "DbfCheck.h"
#include "DbfError.h"
#include "DbfTable.h"

namespace {

void ReadThrough(DbfTable& table)
{
    const int fields = int(table.Fields().size());
    for (table.First(); !table.Eof(); table.Next())
        for (int f = 0; f < fields; ++f) {
            FuzzCheck(table.Raw(f).size() == qsizetype(table.Fields()[f].width), "a column of its width");
            table.AsString(f);
            table.AsDouble(f);
        }
    for (table.Last(); !table.Bof(); table.Prior())
        table.AsString(0);
}

}  // namespace

int FuzzDbfRead(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const QByteArray dbf = in.Bytes(in.Word32());
    FuzzScratch::Put(QStringLiteral("T.dbf"), dbf);
    FuzzScratch::Put(QStringLiteral("T.cdx"), in.Rest(), false);
    const QString path = FuzzScratch::Path(QStringLiteral("T.dbf"));
    DbfTable::SetLockTimeout(std::chrono::milliseconds(0));
    try {
        if (mode & 2) {
            CheckTable(path);
            return 0;
        }
        DbfTable table(path, (mode & 1) ? DbfTable::Mode::Append : DbfTable::Mode::ReadOnly);
        if (table.Fields().empty())
            return 0;
        ReadThrough(table);
        if (mode & 1) {
            table.Append();
            table.SetString(0, QStringLiteral("1"));
            table.Post();
            table.Close();
            DbfTable reread(path);
            ReadThrough(reread);
        }
    } catch (const DbfError&) {
    }
    return 0;
}

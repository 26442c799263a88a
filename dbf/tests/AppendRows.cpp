// The writer the commit fault tests run under FaultInjection: appends one
// batch of hourly rows TIME = first .. first + rows - 1 to a table.
//   dbf_append_rows TABLE FIRST ROWS
#include "DbfError.h"
#include "DbfTable.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: dbf_append_rows TABLE FIRST ROWS\n");
        return 2;
    }
    const long first = std::atol(argv[2]), rows = std::atol(argv[3]);
    try {
        DbfTable table(QString::fromLocal8Bit(argv[1]), DbfTable::Mode::Append);
        table.BeginBatch();
        for (long n = first; n < first + rows; ++n) {
            table.Append();
            table.SetInteger("TIME", n);
            table.SetDouble("T1", double(n) / 8);
            table.SetInteger("PFLASH", n % 65536);
            table.Post();
        }
        table.CommitBatch();
    } catch (const DbfError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

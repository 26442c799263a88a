// What follows the counted rows of a table: the end mark, nothing (other
// programs' appends write no end mark), or what an append that was not
// counted left behind. The writer and the check judge it alike.
#pragma once

#include <cstdint>

class DbfFile;
struct DbfHeader;

struct DbfTail {
    enum class Kind {
        EndMark,       // the end mark alone
        NoEndMark,     // the file ends with the last counted row
        CompleteRows,  // whole rows, each complete and valid, then the end mark: a commit cut off after its rows
        CutOff,        // anything else: part of an append, or bytes after the end mark
    };
    Kind kind = Kind::EndMark;
    uint32_t rows = 0;  // CompleteRows: how many
    int64_t bytes = 0;  // after the counted rows

    static DbfTail Examine(const DbfFile& file, const DbfHeader& header);
};

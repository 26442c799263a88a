// The archives are appended in time order, so the rows of a period are one
// stretch of records, found by bisection on their moments: a period costs
// its own rows, not a pass over a ten-year table. A row without a valid
// moment counts as older than any period.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

class DbfTable;

// The first of rows [0, count) whose moment is at or after `time` (count if none).
int FirstRowFrom(int count, const std::function<std::optional<uint32_t>(int row)>& momentOf, uint32_t time);

// Rows [first, last) of a period given by optional ends, both included.
struct RowStretch {
    int first = 0, last = 0;
    int Size() const { return last - first; }
};
RowStretch PeriodRows(int count, const std::function<std::optional<uint32_t>(int row)>& momentOf, std::optional<uint32_t> from,
                      std::optional<uint32_t> to);

// TIME of the current row as the viewer's models read it: a number kept modulo 2^32.
uint32_t TimeValue(const DbfTable& table, int field);

/*
 * Finds a period's rows by bisection. FirstRowFrom gives the first row at or after a moment,
 * PeriodRows applies it to both ends of a period, and TimeValue turns a table's TIME field into
 * the uint32 that the bisection compares.
 */
#include "TimeOrder.h"

#include "DbfTable.h"

#include <algorithm>
#include <cmath>

int FirstRowFrom(int count, const std::function<std::optional<uint32_t>(int row)>& momentOf, uint32_t time)
{
    int low = 0, high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const std::optional<uint32_t> moment = momentOf(middle);
        // A row without a moment counts as earlier than `time`, so the search moves past it. The
        // rows must be in time order for the lower bound to hold.
        if (!moment || *moment < time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

RowStretch PeriodRows(int count, const std::function<std::optional<uint32_t>(int row)>& momentOf, std::optional<uint32_t> from,
                      std::optional<uint32_t> to)
{
    RowStretch s;
    s.first = from ? FirstRowFrom(count, momentOf, *from) : 0;
    s.last = count;
    if (to)
        s.last = *to == UINT32_MAX ? count : FirstRowFrom(count, momentOf, *to + 1);
    // Keeps Size() from going below zero when `to` is earlier than `from`.
    s.last = std::max(s.last, s.first);
    return s;
}

uint32_t TimeValue(const DbfTable& table, int field)
{
    const double v = table.AsDouble(field);
    // A double too large for llround gives 0. The cast keeps the low 32 bits of the rounded value.
    return std::fabs(v) < 9.2e18 ? uint32_t(std::llround(v)) : 0;
}

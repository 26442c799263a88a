// The text of a stored number as the viewer shows it (grids, chart tips,
// reports, web view). A column shows one number of decimals in every row, as
// a printed ledger does: the digits its source can tell apart. The tables
// keep ten decimals, so a meter count times its step ("12.50000896") or a
// total times the GJ to Gcal factor ("12.499994943") would otherwise show
// digits the meter never measured, and a different number of them per row.
#pragma once

#include <QLocale>
#include <QString>

struct ValueDigits {
    // The meter's counting step of the column: its decimals are the fewest
    // whose last place is no more than the step (0.00032768 t: 4).
    double step = 0;
    // At most so many significant digits (7 for converted totals); the
    // decimals past them show as 0.
    int significant = 15;
    // The column's decimals when it has no step (readings the meter sent as
    // text); -1 with no step either: the value's shortest exact text.
    int decimals = -1;
};

// The decimals a column of these digits shows; -1: as many as the value needs.
int ColumnDecimals(const ValueDigits& digits);
// The text with '.' as the point into `out` (64 characters suffice); returns its length.
int ValueChars(double value, const ValueDigits& digits, char* out);
QString ValueText(double value, const ValueDigits& digits, QChar point);
QString ValueText(double value, const ValueDigits& digits = {}, const QLocale& locale = QLocale::system());

// The text of a stored number as the viewer shows it (grids, chart tips,
// reports, web view): the digits its source holds and no more. The tables
// keep ten decimals, so a meter count times its step ("12.50000896") or a
// total times the GJ to Gcal factor ("12.499994943") would otherwise show
// digits the meter never measured.
#pragma once

#include <QLocale>
#include <QString>

struct ValueDigits {
    // The meter's counting step of the value: the shortest decimal within
    // half a step of it is shown. 0: the value is an exact decimal as stored.
    double step = 0;
    // At most so many significant digits (7 for converted totals).
    int significant = 15;
};

QString ValueText(double value, const ValueDigits& digits = {}, const QLocale& locale = QLocale::system());

// The texts a build hands to the printed layouts: title lines and the title
// band's height, the last-reading lines and the unit texts of the headers.
#pragma once

#include "ValueText.h"

#include <QString>
#include <QStringList>
#include <map>

struct ReportTexts {
    QStringList title;  // QRCurent
    double titleHeightMm = 10.6;
    QStringList lastReading;  // QRLastMes
    QString t1, t2, t21;  // QRCurrentT1, QRCurrentT2, QRCurrentT21
    QString u, u2;  // QRCurrentU, QRCurrentU2
    QString e, e2;  // QRCurrentE, QRCurrentE2
    QString uLabel;  // QRCurrentULabel
    std::map<QString, ValueDigits> digits;  // of the journals' number columns, by scratch column; else as stored
};

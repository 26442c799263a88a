// Draws one layout over its scratch table on a paged device (a printer in
// the preview, a PDF writer on the command line): title and its child band
// on the first page, the column header on every page, a detail band per
// row, the summary with the period totals, and the page footer. The totals
// live for one printing: each call starts them from zero.
#pragma once

#include "ReportPage.h"
#include "ReportTexts.h"

#include <QDateTime>
#include <QString>

class QPagedPaintDevice;

// Fixed-point text with up to 12 significant digits and the system's decimal separator.
QString FixedNumber(double value, int decimals);

class ReportPainter {
public:
    ReportPainter(const ReportPage& page, const ReportTexts& texts, const QString& scratchFile);

    // A4 portrait, 10 mm margins; used by the preview's printer and the PDF writer.
    static void SetUpPage(QPagedPaintDevice& device);
    // Draws every page; returns the page count. Throws DbfError when the
    // scratch table cannot be read.
    int Paint(QPagedPaintDevice& device, const QDateTime& printed = QDateTime::currentDateTime()) const;

private:
    const ReportPage& m_page;
    const ReportTexts& m_texts;
    QString m_scratch;
};

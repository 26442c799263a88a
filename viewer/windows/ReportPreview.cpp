/*
 * Returns a callable that, for each built report, sets up a high-resolution page and opens a modal
 * preview with the period help topic. The preview draws the pages through a report painter
 * whenever it asks, and a table read error while drawing becomes an error box.
 */
#include "ReportPreview.h"

#include "DbfError.h"
#include "ReportPainter.h"
#include "ViewerHelp.h"
#include "ViewerMessages.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

ReportPreview PrintPreview(QWidget* parent, ViewerMessages* messages)
{
    return [parent, messages](const ReportPage& page, const ReportTexts& texts, const QString& scratchFile) {
        QPrinter printer(QPrinter::HighResolution);
        ReportPainter::SetUpPage(printer);
        QPrintPreviewDialog preview(&printer, parent);
        preview.setObjectName(QStringLiteral("ReportPreview"));
        SetHelpContext(&preview, kHelpViewerPeriod);
        AddHelpKey(&preview, kViewerHelpFile);
        const ReportPainter painter(page, texts, scratchFile);
        // The painter is captured by reference, which holds because exec blocks until the preview
        // closes.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
            try {
                painter.Paint(*target);
            } catch (const DbfError& e) {
                messages->Error(QStringLiteral("Ошибка"), e.Message());
            }
        });
        preview.exec();
    };
}

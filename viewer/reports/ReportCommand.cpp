/*
 * Turns a command line's report request into PDF bytes in memory, or into an exit code with a
 * message, and writes those bytes to the --pdf file. BuildReportPdf checks the arguments and loads
 * the program and meter settings. It then sends the event list through EventListBuilder with
 * record numbers, and every other kind through ReportBuilder with dates split from times. Both
 * routes end in Paint, which renders the scratch table with the layout's texts, and any DbfError
 * on the way becomes kReportNotBuilt with its message.
 */
#include "ReportCommand.h"

#include "DbfError.h"
#include "DbfTable.h"
#include "EventListBuilder.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "ReportBuilder.h"
#include "ReportPainter.h"
#include "ReportRequests.h"
#include "ReportScratch.h"
#include "SecretFiles.h"
#include "SerialText.h"

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <cstdio>

namespace {

// Returns code unchanged, so each caller can report and exit in one return.
int Fail(int code, const QString& text)
{
    std::fprintf(stderr, "VgView_K57: %s\n", text.toLocal8Bit().constData());
    return code;
}

// The writer lives in the inner scope so that it is gone, and done with the buffer, before the
// bytes are returned; exit keeps its default kReportWritten.
ReportPdf Paint(ReportLayout layout, const ReportTexts& texts, const QString& scratch)
{
    ReportPdf result;
    QBuffer buffer(&result.pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("VgView_K57"));
        ReportPainter::SetUpPage(writer);
        result.pages = ReportPainter(PageOf(layout), texts, scratch).Paint(writer);
    }
    return result;
}

// The pdf stays empty and pages stay 0; only exit and error tell the caller what went wrong.
ReportPdf NotBuilt(int exit, const QString& error)
{
    ReportPdf result;
    result.exit = exit;
    result.error = error;
    return result;
}

// "dd.MM.yyyy HH:mm:ss": the date before the first space, the time after it.
std::pair<QString, QString> DateAndTime(const QString& text)
{
    // Only the first space splits, and the time is trimmed, so extra spaces between the two are
    // dropped; a text with no space, an empty one included, is all date with an empty time.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space < 0)
        return {text, QString()};
    return {text.left(space), text.mid(space + 1).trimmed()};
}

}  // namespace

ReportPdf BuildReportPdf(const ReportCommand& c)
{
    const std::optional<ArchiveKind> which = ArchiveFiles::KindNamed(c.report);
    if (!which)
        return NotBuilt(kReportBadCommand, QStringLiteral("--report: вид отчета \"%1\" неизвестен; допустимы current, hourly, daily, events").arg(c.report));
    if (c.serial.isEmpty())
        return NotBuilt(kReportBadCommand, QStringLiteral("--report: не указан прибор (--serial)"));
    // Events take record numbers that get defaults below, so only the other kinds need both ends
    // of the period.
    if (*which != ArchiveKind::Events && (c.from.isEmpty() || c.to.isEmpty()))
        return NotBuilt(kReportBadCommand, QStringLiteral("--report %1: не указан период (--from и --to)").arg(c.report));
    if (!IsSafeSerial(c.serial))
        return NotBuilt(kReportBadCommand, QStringLiteral("Недопустимый серийный номер прибора: \"%1\"").arg(c.serial));

    // From here a failure is kReportNotBuilt, not a bad command, because the arguments were well
    // formed.
    const ProgramSettings files(c.programFolder);
    if (!files.Exists())
        return NotBuilt(kReportNotBuilt, MissingSettingsText(files.Settings().FileName()));
    WarnAboutReadableSecrets({files.Settings().FileName(), files.Device1().FileName()});
    const QString folder = files.ArchiveFolder();
    SDeviceSettings settings;
    settings.Load(files.Device1(), c.serial);
    ReportRequest request = MakeReportRequest(*which, folder, c.serial, settings, files.Register());

    try {
        if (request.kind == ReportKind::Events) {
            EventListBuilder builder(folder, c.serial);
            QString from = c.from, to = c.to;
            // The defaults run from record 0 to the record count, so an omitted end covers every
            // record; counting opens the events archive, and a DbfError there is caught below.
            if (from.isEmpty())
                from = QStringLiteral("0");
            if (to.isEmpty())
                to = QString::number(DbfTable(SourcePath(folder, c.serial, ReportKind::Events)).RecordCount());
            const ReportOutcome outcome = builder.Build(from, to);
            if (outcome.status != ReportOutcome::Built)
                return NotBuilt(kReportNotBuilt, outcome.lines.join(QLatin1Char(' ')));
            return Paint(ReportLayout::QuickRep7, builder.Texts(), builder.ScratchFile());
        }
        ReportBuilder builder(request);
        const auto [startDate, startTime] = DateAndTime(c.from);
        const auto [endDate, endTime] = DateAndTime(c.to);
        const ReportOutcome outcome = builder.Build(startDate, startTime, endDate, endTime);
        // The outcome's lines are joined with spaces into the single error line.
        if (outcome.status != ReportOutcome::Built)
            return NotBuilt(kReportNotBuilt, outcome.lines.join(QLatin1Char(' ')));
        return Paint(builder.Layout(), builder.Texts(), builder.ScratchFile());
    } catch (const DbfError& e) {
        return NotBuilt(kReportNotBuilt, e.Message());
    }
}

int RunReportCommand(const ReportCommand& c)
{
    if (c.pdf.isEmpty())
        return Fail(kReportBadCommand, QStringLiteral("--report: не указан файл отчета (--pdf)"));
    const ReportPdf report = BuildReportPdf(c);
    if (report.exit != kReportWritten)
        return Fail(report.exit, report.error);
    QFile file(c.pdf);
    // A failed open, a short write or a failed flush counts as not written, with the file's error
    // text.
    if (!file.open(QIODevice::WriteOnly) || file.write(report.pdf) != report.pdf.size() || !file.flush())
        return Fail(kReportNotWritten, QStringLiteral("файл %1 не записан: %2").arg(c.pdf, file.errorString()));
    std::printf("%s\n",
                QStringLiteral("Отчет записан в %1, страниц: %2").arg(c.pdf, QString::number(report.pages)).toLocal8Bit().constData());
    return kReportWritten;
}

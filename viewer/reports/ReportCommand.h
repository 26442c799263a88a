// The reports without windows: `--report current|hourly|daily|events` builds
// the report of a meter as the dialogs do and writes it to a PDF file.
#pragma once

#include <QByteArray>
#include <QString>

struct ReportCommand {
    QString programFolder;
    QString report;  // current, hourly, daily, events
    QString serial;
    QString from, to;  // "dd.MM.yyyy HH:mm:ss"; record numbers for events (default: every record)
    QString pdf;
};

// Exit codes of the command line.
enum ReportExit { kReportWritten = 0, kReportBadCommand = 1, kReportNotBuilt = 2, kReportNotWritten = 3 };

struct ReportPdf {
    int exit = kReportWritten;
    QString error;  // why not, when exit is not kReportWritten
    QByteArray pdf;
    int pages = 0;
};

// Builds the report (command.pdf is not used) and paints it as a PDF in memory.
ReportPdf BuildReportPdf(const ReportCommand& command);
// Builds and writes the report; messages go to standard error.
int RunReportCommand(const ReportCommand& command);

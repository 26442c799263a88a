// The reports without windows: `--report current|hourly|daily|events` builds
// the report of a meter as the dialogs do and writes it to a PDF file.
#pragma once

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

// Builds and writes the report; messages go to standard error.
int RunReportCommand(const ReportCommand& command);

// `VgNet_K57 --home DIR --status [--json]`: the poll health of every
// registered meter, one line each (or one JSON document), from the meters'
// state files; it polls nothing and may run beside any poller.
#pragma once

#include <QDateTime>
#include <QString>

// Exit codes of --status, also listed by --help.
enum StatusExit {
    kStatusAllWell = 0,      // no meter overdue or failing
    kStatusAttention = 8,    // a meter is overdue, or its last attempt failed
};

// The report for this moment; `out` gets the text or the JSON.
int StatusReport(const QString& programFolder, bool json, const QDateTime& now, QString* out);
int RunStatusReport(const QString& programFolder, bool json);

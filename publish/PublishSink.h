// A destination of published rows. After a poll, Publisher offers every sink
// that the settings set the meter's rows past that sink's outbox mark; the
// sink takes them durably (written out, or queued on disk) or says why not,
// and the mark moves only when it took them. What a sink delivers later, from
// its queue, is its own affair; it says how much still waits.
//
// A sink lives in its own file, with a Make that builds it from the settings
// (none when they do not set it), and one line of Publisher.cpp registers it
// under the name its marks are kept by in the outbox.
#pragma once

#include "AppendedRows.h"

#include <QObject>
#include <vector>

class PublishSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes one meter's rows (table by table, in record order), from any
    // process. Returns why it could not, naming the file or the server; empty
    // once the rows are the sink's. Rows it did not take are offered again.
    virtual QString Take(const QString& serial, const std::vector<const PublishedRow*>& rows) = 0;
    // Rows taken that this process still has to deliver (0 when another process delivers them).
    virtual qsizetype Waiting() const { return 0; }
    // This process delivers the rows other processes took (it owns the sink's queue).
    virtual bool Delivers() const { return false; }
    // Reads what other processes queued and delivers what it can; from the event loop.
    virtual void Serve() {}

signals:
    void drained();  // nothing waits any more
};

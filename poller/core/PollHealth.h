// Records what each poll of a meter did in the meter's state file
// (MeterState.h), in every form of the poller: the window, --poll and the
// daemon. TNetPoller tells it when a poll begins, when a line fault ends it
// and when its line is free; it reads the rows the run appended, the newest
// moment of each table, the meters' own alarms among the new events, the rows
// each sink has not taken and the link's noise, and writes the file whole.
// It never changes what is polled or stored: a state file that cannot be
// written is logged and polling goes on.
#pragma once

#include "AppendedRows.h"
#include "MeterState.h"
#include "TVgNetCommunication.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class Publisher;

class PollHealth {
public:
    PollHealth(const QString& programFolder, const TVgNetCommunication& link, Publisher& publisher,
               std::function<QDateTime()> clock);

    // A poll of the meter begins: its tables' rows and the link's counters now.
    void Begin(const QString& serial, const QString& port, const QString& archiveFolder);
    // The poll met a fault of this kind (LineFault, Silent, GivenUp); a meter
    // whose poll never began (a modem that did not connect) gets its attempt
    // recorded at once.
    void Fault(const QString& serial, PollResult kind, const QString& why);
    // The poll was given up without a fault (--timeout, a stop).
    void GivenUp();
    // The poll is over (its line is free, or its port did not open): the
    // attempt is recorded with the plug-in's last text; nothing when no poll
    // is under way.
    void Finish(const QString& pluginText);

private:
    struct Poll {
        QString serial;
        QString port;
        QString archiveFolder;
        QDateTime started;  // UTC
        RowCounts before;
        TVgNetCommunication::Counters counters;
        PollResult fault = PollResult::None;
        QString why;
    };
    void Record(const Poll& poll, const QString& pluginText, bool tablesRead);

    QString m_programFolder;
    const TVgNetCommunication& m_link;
    Publisher& m_publisher;
    std::function<QDateTime()> m_clock;
    std::optional<Poll> m_poll;
};

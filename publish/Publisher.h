// The one entry of publishing for the poller.
//
//   Publisher publisher(programFolder);            // once, on the poller's thread
//   ...
//   publisher.BeginPoll(serial, pathBaza);         // just before the plug-in's UpDateBaza
//   ... the plug-in reads the meter; the run ends ...
//   publisher.PublishAfterPoll(serial, pathBaza);
//
// PublishAfterPoll takes every row of the meter's four tables past its
// outbox marks (the rows the run appended, and any an earlier run left
// untaken) to the sinks of the settings' section "Publish": it writes them to
// the JSON-lines file and to the on-disk queues of the broker, the command
// and the PostgreSQL store (all synced; each a PublishSink), then advances
// the marks. It never throws and never waits for the broker or the command.
// Any number of processes may publish
// into one program folder; the one that owns a queue sends it from its event
// loop, in order, resuming after the sink or the poller was away, and at its
// start takes what other runs left past their marks. Without a "Publish"
// section it does nothing.
#pragma once

#include "AppendedRows.h"
#include "PublishSettings.h"
#include "PublishSink.h"

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

class PublishOutbox;

class Publisher : public QObject {
    Q_OBJECT
public:
    // Reads the settings of <programFolder>/VgNetk57.ini; owns the queues
    // unless another process does, starts sending what they kept, and takes
    // the rows runs left past their marks.
    explicit Publisher(const QString& programFolder, QObject* parent = nullptr);
    ~Publisher() override;

    // Marks the run under way; a meter new to the outbox gets its marks at its tables' rows now.
    void BeginPoll(const QString& serial, const QString& archiveFolder);
    void PublishAfterPoll(const QString& serial, const QString& archiveFolder);

    const PublishSettings& Settings() const { return m_settings; }
    // Rows waiting in the queues that this process sends (0 without them or
    // when another process owns them).
    qsizetype Queued() const;
    bool BrokerConnected() const;
    // By sink name, for each sink the settings set: the rows of the meter's
    // tables it has not taken yet (past its outbox mark). Empty without sinks.
    std::map<QString, qint64> Untaken(const QString& serial, const QString& archiveFolder) const;
    int CommandsRunning() const;

signals:
    void queueDrained();
    void commandFinished(int exitCode);

private:
    static constexpr int kServeMs = 2000;  // how often the owner looks for rows other processes queued

    // Every sink of this build by its name in the outbox; no object when the settings do not set it.
    struct NamedSink {
        QByteArray name;
        std::unique_ptr<PublishSink> sink;
    };

    bool Enabled() const;
    // Sends what other processes queued: this process owns a queue.
    bool Delivers() const;
    std::vector<QByteArray> Names() const;
    void Take(PublishOutbox& outbox, const QString& serial, const QString& archiveFolder);
    // Takes, for every meter whose run is not under way in another process, what lies past its marks.
    void CatchUp(PublishOutbox& outbox);
    void Serve();

    QString m_programFolder;
    PublishSettings m_settings;
    ArchiveMoment m_moments;
    std::vector<NamedSink> m_sinks;
    QTimer m_serve;
};

// The one entry of publishing for the poller.
//
//   Publisher publisher(programFolder);            // once, on the poller's thread
//   ...
//   const RowCounts before = RowCounts::Of(pathBaza, serial);   // just before the plug-in's UpDateBaza
//   ... the plug-in reads the meter; the poll completes ...
//   publisher.PublishAfterPoll(serial, pathBaza, before);
//
// PublishAfterPoll publishes the rows the poll appended to the meter's four
// tables (one JSON object per row) to the sinks of the settings' section
// "Publish", and returns once they are written to the JSON-lines file and to
// the broker's on-disk queue (both synced). It never throws and never waits
// for the broker or the command: the queue is sent by the broker client from
// the poller's event loop, in order, resuming after the broker or the poller
// was away. Without a "Publish" section it does nothing.
#pragma once

#include "AppendedRows.h"
#include "PublishSettings.h"

#include <QObject>
#include <memory>

class CommandSink;
class MqttSink;
class PublishQueue;

class Publisher : public QObject {
    Q_OBJECT
public:
    // Reads the settings of <programFolder>/VgNetk57.ini; with a broker set,
    // opens the queue in the program folder and starts sending what it kept.
    explicit Publisher(const QString& programFolder, QObject* parent = nullptr);
    ~Publisher() override;

    void PublishAfterPoll(const QString& serial, const QString& archiveFolder, const RowCounts& before);

    const PublishSettings& Settings() const { return m_settings; }
    // Rows waiting for the broker (0 without one); commands still running.
    qsizetype Queued() const;
    bool BrokerConnected() const;
    int CommandsRunning() const;

signals:
    void queueDrained();
    void commandFinished(int exitCode);

private:
    PublishSettings m_settings;
    ArchiveMoment m_moments;
    std::unique_ptr<PublishQueue> m_queue;
    MqttSink* m_mqtt = nullptr;
    CommandSink* m_command = nullptr;
};

#include "Publisher.h"

#include "CommandSink.h"
#include "JsonLinesSink.h"
#include "MqttSink.h"
#include "PublishQueue.h"
#include "SerialText.h"

#include <QLoggingCategory>
#include <csignal>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

Publisher::Publisher(const QString& programFolder, QObject* parent)
    : QObject(parent), m_settings(PublishSettings::Load(programFolder))
{
    // A command that exits without reading its input must not end the poller.
    std::signal(SIGPIPE, SIG_IGN);
    const QString& prefix = m_settings.mqtt.topicPrefix;
    if (m_settings.mqtt.Enabled() && (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))) {
        // Wildcards are for subscribers: the broker would refuse every row.
        qCWarning(lcQueue).noquote() << QStringLiteral("MqttTopicPrefix %1 holds + or #: nothing goes to the broker").arg(prefix);
    } else if (m_settings.mqtt.Enabled()) {
        try {
            m_queue = std::make_unique<PublishQueue>(programFolder, m_settings.mqtt.queueLimit);
            m_mqtt = new MqttSink(m_settings.mqtt, m_queue.get(), this);
            connect(m_mqtt, &MqttSink::drained, this, &Publisher::queueDrained);
        } catch (const PublishQueueError& e) {
            qCWarning(lcQueue).noquote() << e.what() << "- nothing goes to the broker";
        }
    }
    if (!m_settings.command.isEmpty()) {
        m_command = new CommandSink(m_settings.command, m_settings.commandTimeoutSeconds, this);
        connect(m_command, &CommandSink::finished, this, &Publisher::commandFinished);
    }
}

Publisher::~Publisher()
{
    delete m_mqtt;  // stops the client's thread before the queue goes
    m_mqtt = nullptr;
}

qsizetype Publisher::Queued() const { return m_queue ? m_queue->Size() : 0; }

bool Publisher::BrokerConnected() const { return m_mqtt && m_mqtt->Connected(); }

int Publisher::CommandsRunning() const { return m_command ? m_command->Running() : 0; }

void Publisher::PublishAfterPoll(const QString& serial, const QString& archiveFolder, const RowCounts& before)
{
    if (!m_queue && m_settings.jsonLinesFolder.isEmpty() && !m_command)
        return;
    if (!IsSafeSerial(serial)) {
        qCWarning(lcQueue).noquote() << QStringLiteral("publish: serial %1 refused (it could lead out of a folder)").arg(serial);
        return;
    }
    QStringList errors;
    const std::vector<PublishedRow> rows = AppendedRows(archiveFolder, serial, before, m_moments, &errors);
    for (const QString& e : errors)
        qCWarning(lcQueue).noquote() << "publish:" << e;
    if (rows.empty())
        return;

    if (!m_settings.jsonLinesFolder.isEmpty() || m_command) {
        std::string lines;
        for (const PublishedRow& r : rows)
            lines.append(r.json).push_back('\n');
        if (!m_settings.jsonLinesFolder.isEmpty()) {
            const QString failure = AppendJsonLines(m_settings.jsonLinesFolder, serial, lines);
            if (!failure.isEmpty())
                qCWarning(lcQueue).noquote() << "publish:" << failure;
        }
        if (m_command)
            m_command->Run(serial, lines);
    }

    if (m_queue) {
        const QString prefix = m_settings.mqtt.topicPrefix.isEmpty() ? QString() : m_settings.mqtt.topicPrefix + QLatin1Char('/');
        const QByteArray base = (prefix + serial + QLatin1Char('/')).toUtf8();
        std::vector<PublishQueue::Entry> entries;
        entries.reserve(rows.size());
        for (const PublishedRow& r : rows)
            entries.push_back({base + KindName(r.kind), QByteArray(r.json.data(), qsizetype(r.json.size()))});
        try {
            m_queue->Append(entries);
        } catch (const PublishQueueError& e) {
            qCWarning(lcQueue).noquote() << e.what() << "- these rows do not reach the broker";
            return;
        }
        m_mqtt->Pump();
    }
}

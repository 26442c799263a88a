#include "Publisher.h"

#include "CommandSink.h"
#include "JsonLinesSink.h"
#include "MqttSink.h"
#include "PgSink.h"
#include "PublishOutbox.h"
#include "PublishQueue.h"
#include "SerialText.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace {

bool IsControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

// A run of the meter under way in another living process: its rows are that process's to take.
bool RunUnderWay(qint64 pid)
{
    return pid > 0 && pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Opens a queue this process is to send, or none when another process owns it or it cannot be opened.
std::unique_ptr<PublishQueue> OwnQueue(const QString& folder, int limit, const char* name)
{
    try {
        return std::make_unique<PublishQueue>(folder, limit, name);
    } catch (const PublishQueueHeld& e) {
        qCInfo(lcQueue).noquote() << e.what() << "- rows are queued there for the process that sends them";
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << e.what() << "- this process sends nothing from that queue";
    }
    return nullptr;
}

}  // namespace

Publisher::Publisher(const QString& programFolder, QObject* parent)
    : QObject(parent), m_programFolder(programFolder), m_settings(PublishSettings::Load(programFolder))
{
    // A command that exits without reading its input must not end the poller.
    std::signal(SIGPIPE, SIG_IGN);
    for (const QString& warning : m_settings.warnings)
        qCWarning(lcQueue).noquote() << "publish:" << warning;
    const QString& prefix = m_settings.mqtt.topicPrefix;
    if (m_settings.mqtt.Enabled() && (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) ||
                                        std::any_of(prefix.begin(), prefix.end(), IsControl))) {
        // Wildcards are for subscribers: the broker would refuse every row;
        // a control character has no place in a topic.
        qCWarning(lcQueue).noquote() << QStringLiteral("MqttTopicPrefix %1 holds + or # or a control character: nothing goes to the broker")
                                            .arg(QString(prefix).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral("?")));
    } else {
        m_toBroker = m_settings.mqtt.Enabled();
    }
    m_toCommand = !m_settings.command.isEmpty();
    m_toPg = m_settings.pg.Enabled();
    if (!Enabled())
        return;

    if (m_toBroker && (m_queue = OwnQueue(programFolder, m_settings.mqtt.queueLimit, PublishQueue::kBroker))) {
        m_mqtt = new MqttSink(m_settings.mqtt, m_queue.get(), this);
        connect(m_mqtt, &MqttSink::drained, this, &Publisher::queueDrained);
    }
    if (m_toCommand && (m_commandQueue = OwnQueue(programFolder, m_settings.mqtt.queueLimit, PublishQueue::kCommand))) {
        m_command = new CommandSink(m_settings.command, m_settings.commandTimeoutSeconds, m_commandQueue.get(), this);
        connect(m_command, &CommandSink::finished, this, &Publisher::commandFinished);
    }
    if (m_toPg && (m_pgQueue = OwnQueue(programFolder, m_settings.mqtt.queueLimit, PublishQueue::kPostgres))) {
        m_pg = new PgSink(m_settings.pg, m_pgQueue.get(), this);
        connect(m_pg, &PgSink::drained, this, &Publisher::queueDrained);
    }
    try {
        PublishOutbox outbox(programFolder);
        CatchUp(outbox);
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << "publish:" << e.what();
    }
    if (m_queue || m_commandQueue || m_pgQueue) {
        connect(&m_serve, &QTimer::timeout, this, &Publisher::Serve);
        m_serve.start(kServeMs);
        Serve();
    }
}

Publisher::~Publisher()
{
    delete m_mqtt;  // stops the client's thread before the queue goes
    m_mqtt = nullptr;
    delete m_command;
    m_command = nullptr;
    delete m_pg;  // waits for a batch under way
    m_pg = nullptr;
}

qsizetype Publisher::Queued() const { return (m_queue ? m_queue->Size() : 0) + (m_pgQueue ? m_pgQueue->Size() : 0); }

bool Publisher::BrokerConnected() const { return m_mqtt && m_mqtt->Connected(); }

int Publisher::CommandsRunning() const { return m_command ? m_command->Running() : 0; }

void Publisher::BeginPoll(const QString& serial, const QString& archiveFolder)
{
    if (!Enabled() || !IsSafeSerial(serial))
        return;
    try {
        PublishOutbox outbox(m_programFolder);
        const RowCounts now = RowCounts::Of(archiveFolder, serial);
        OutboxMark mark;
        mark.taken.fill(now);
        if (const OutboxMark* known = outbox.Find(serial); known && known->archiveFolder == archiveFolder) {
            // Rows an earlier run left untaken stay past the marks; a table
            // made anew since (fewer rows than its mark) counts from its rows now.
            for (int s = 0; s < kSinks; ++s)
                for (int k = 0; k < kArchiveKinds; ++k)
                    mark.taken[s].rows[k] = std::min(known->taken[s].rows[k], now.rows[k]);
        }
        mark.pid = ::getpid();
        mark.archiveFolder = archiveFolder;
        outbox.Set(serial, mark);
        outbox.Save();
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << "publish:" << e.what();
    }
}

void Publisher::PublishAfterPoll(const QString& serial, const QString& archiveFolder)
{
    if (!Enabled())
        return;
    if (!IsSafeSerial(serial)) {
        qCWarning(lcQueue).noquote() << QStringLiteral("publish: serial %1 refused (it could lead out of a folder)").arg(serial);
        return;
    }
    try {
        PublishOutbox outbox(m_programFolder);
        Take(outbox, serial, archiveFolder);
        if (m_queue || m_commandQueue || m_pgQueue)
            CatchUp(outbox);  // what runs of other processes left behind
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << "publish:" << e.what();
    }
    Serve();
}

void Publisher::CatchUp(PublishOutbox& outbox)
{
    const std::map<QString, OutboxMark> marks = outbox.Marks();
    for (const auto& [serial, mark] : marks)
        if (IsSafeSerial(serial) && !RunUnderWay(mark.pid))
            Take(outbox, serial, mark.archiveFolder);
}

void Publisher::Take(PublishOutbox& outbox, const QString& serial, const QString& archiveFolder)
{
    const OutboxMark* known = outbox.Find(serial);
    if (!known) {
        // No run was begun here: its rows cannot be told from the older ones.
        OutboxMark mark;
        mark.taken.fill(RowCounts::Of(archiveFolder, serial));
        mark.archiveFolder = archiveFolder;
        outbox.Set(serial, mark);
        outbox.Save();
        qCWarning(lcQueue).noquote() << QStringLiteral("publish: meter %1 had no outbox mark; rows from now on are published").arg(serial);
        return;
    }
    OutboxMark mark = *known;
    const bool to[kSinks] = {!m_settings.jsonLinesFolder.isEmpty(), m_toBroker, m_toCommand, m_toPg};
    RowCounts from;
    for (int k = 0; k < kArchiveKinds; ++k) {
        from.rows[k] = UINT32_MAX;
        for (int s = 0; s < kSinks; ++s)
            if (to[s])
                from.rows[k] = std::min(from.rows[k], mark.taken[s].rows[k]);
    }
    QStringList errors;
    const std::vector<PublishedRow> rows = AppendedRows(archiveFolder, serial, from, m_moments, &errors);
    for (const QString& e : errors)
        qCWarning(lcQueue).noquote() << "publish:" << e;
    RowCounts reached = from;
    for (const PublishedRow& r : rows)
        reached.rows[int(r.kind)] = std::max(reached.rows[int(r.kind)], r.recNo);

    const QByteArray serialText = serial.toUtf8();
    const QString prefix = m_settings.mqtt.topicPrefix.isEmpty() ? QString() : m_settings.mqtt.topicPrefix + QLatin1Char('/');
    const QByteArray base = (prefix + serial + QLatin1Char('/')).toUtf8();
    for (int s = 0; s < kSinks; ++s) {
        RowCounts& taken = mark.taken[s];
        const auto past = [&](const PublishedRow& r) { return r.recNo > taken.rows[int(r.kind)]; };
        QString failure;
        if (to[s] && std::any_of(rows.begin(), rows.end(), past)) {
            if (Sink(s) == Sink::JsonLines) {
                std::string lines;
                for (const PublishedRow& r : rows)
                    if (past(r))
                        lines.append(r.json).push_back('\n');
                failure = AppendJsonLines(m_settings.jsonLinesFolder, serial, lines);
            } else {
                std::vector<PublishQueue::Entry> entries;
                for (const PublishedRow& r : rows)
                    if (past(r))
                        entries.push_back({Sink(s) == Sink::Broker     ? base + ArchiveFiles::Table(r.kind).name
                                           : Sink(s) == Sink::Postgres ? serialText + '/' + ArchiveFiles::Table(r.kind).name
                                                                       : serialText,
                                           QByteArray(r.json.data(), qsizetype(r.json.size()))});
                try {
                    const char* queues[kSinks] = {nullptr, PublishQueue::kBroker, PublishQueue::kCommand, PublishQueue::kPostgres};
                    PublishQueue::AppendTo(m_programFolder, queues[s], entries);
                } catch (const PublishQueueError& e) {
                    failure = QString::fromStdString(e.what());
                }
            }
        }
        if (!failure.isEmpty()) {
            // The mark stays: the rows go to this sink at the next take.
            qCWarning(lcQueue).noquote() << "publish:" << failure;
            continue;
        }
        // A sink that is not set follows, so that setting it later does not send the past.
        for (int k = 0; k < kArchiveKinds; ++k)
            taken.rows[k] = std::max(taken.rows[k], reached.rows[k]);
    }
    mark.pid = 0;
    mark.archiveFolder = archiveFolder;
    if (mark == *known)
        return;
    outbox.Set(serial, mark);
    outbox.Save();
}

void Publisher::Serve()
{
    try {
        if (m_queue) {
            m_queue->Refresh();
            m_mqtt->Pump();
        }
        if (m_commandQueue) {
            m_commandQueue->Refresh();
            m_command->Pump();
        }
        if (m_pgQueue) {
            m_pgQueue->Refresh();
            m_pg->Pump();
        }
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << "publish:" << e.what();
    }
}

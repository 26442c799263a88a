#include "Publisher.h"

#include "CommandSink.h"
#include "JsonLinesSink.h"
#include "MqttSink.h"
#include "PgSink.h"
#include "PublishOutbox.h"
#include "PublishQueue.h"
#include "SerialText.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace {

struct SinkKind {
    const char* name;  // its marks' name in the outbox: never renamed, never reused
    std::unique_ptr<PublishSink> (*make)(const PublishSettings&, const QString& programFolder);
};

// Every sink: a new one is its own file and one line here.
const SinkKind kSinkKinds[] = {
    {"jsonl", &JsonLinesSink::Make},
    {"mqtt", &MqttSink::Make},
    {"command", &CommandSink::Make},
    {"pg", &PgSink::Make},
};

// A run of the meter under way in another living process: its rows are that process's to take.
bool RunUnderWay(qint64 pid)
{
    return pid > 0 && pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

Publisher::Publisher(const QString& programFolder, QObject* parent)
    : QObject(parent), m_programFolder(programFolder), m_settings(PublishSettings::Load(programFolder))
{
    // A command that exits without reading its input must not end the poller.
    std::signal(SIGPIPE, SIG_IGN);
    for (const QString& warning : m_settings.warnings)
        qCWarning(lcQueue).noquote() << "publish:" << warning;
    for (const SinkKind& kind : kSinkKinds) {
        m_sinks.push_back({kind.name, kind.make(m_settings, programFolder)});
        if (PublishSink* sink = m_sinks.back().sink.get()) {
            connect(sink, &PublishSink::drained, this, &Publisher::queueDrained);
            if (auto* command = qobject_cast<CommandSink*>(sink))
                connect(command, &CommandSink::finished, this, &Publisher::commandFinished);
        }
    }
    if (!Enabled())
        return;
    try {
        PublishOutbox outbox(programFolder, Names());
        CatchUp(outbox);
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << "publish:" << e.what();
    }
    if (Delivers()) {
        connect(&m_serve, &QTimer::timeout, this, &Publisher::Serve);
        m_serve.start(kServeMs);
        Serve();
    }
}

Publisher::~Publisher() = default;  // each sink stops its own client, command or thread before its queue goes

bool Publisher::Enabled() const
{
    return std::any_of(m_sinks.begin(), m_sinks.end(), [](const NamedSink& s) { return s.sink != nullptr; });
}

bool Publisher::Delivers() const
{
    return std::any_of(m_sinks.begin(), m_sinks.end(), [](const NamedSink& s) { return s.sink && s.sink->Delivers(); });
}

std::vector<QByteArray> Publisher::Names() const
{
    std::vector<QByteArray> names;
    for (const NamedSink& s : m_sinks)
        names.push_back(s.name);
    return names;
}

qsizetype Publisher::Queued() const
{
    qsizetype rows = 0;
    for (const NamedSink& s : m_sinks)
        rows += s.sink ? s.sink->Waiting() : 0;
    return rows;
}

bool Publisher::BrokerConnected() const
{
    for (const NamedSink& s : m_sinks)
        if (const auto* mqtt = qobject_cast<const MqttSink*>(s.sink.get()))
            return mqtt->Connected();
    return false;
}

int Publisher::CommandsRunning() const
{
    for (const NamedSink& s : m_sinks)
        if (const auto* command = qobject_cast<const CommandSink*>(s.sink.get()))
            return command->Running();
    return 0;
}

std::map<QString, qint64> Publisher::Untaken(const QString& serial, const QString& archiveFolder) const
{
    std::map<QString, qint64> untaken;
    if (!Enabled() || !IsSafeSerial(serial))
        return untaken;
    try {
        PublishOutbox outbox(m_programFolder, Names());
        const OutboxMark* mark = outbox.Find(serial);
        const RowCounts now = RowCounts::Of(archiveFolder, serial);
        for (const NamedSink& s : m_sinks) {
            if (!s.sink)
                continue;
            qint64& rows = untaken[QString::fromLatin1(s.name)];
            // A meter the outbox does not know yet gets its marks at its rows now.
            const auto known = mark ? mark->taken.find(s.name) : std::map<QByteArray, RowCounts>::const_iterator{};
            const RowCounts& taken = mark && known != mark->taken.end() ? known->second : now;
            for (int k = 0; k < kArchiveKinds; ++k) {
                rows += std::max<qint64>(0, qint64(now.rows[size_t(k)]) - qint64(taken.rows[size_t(k)]));
            }
        }
    } catch (const PublishQueueError& e) {
        qCWarning(lcQueue).noquote() << "publish:" << e.what();
    }
    return untaken;
}

void Publisher::BeginPoll(const QString& serial, const QString& archiveFolder)
{
    if (!Enabled() || !IsSafeSerial(serial))
        return;
    try {
        PublishOutbox outbox(m_programFolder, Names());
        const RowCounts now = RowCounts::Of(archiveFolder, serial);
        OutboxMark mark;
        const OutboxMark* known = outbox.Find(serial);
        if (known && (known->archiveFolder == archiveFolder || known->archiveFolder.isEmpty())) {
            // Rows an earlier run left untaken stay past the marks; a table
            // made anew since (fewer rows than its mark) counts from its rows now.
            mark.taken = known->taken;
            for (auto& [name, counts] : mark.taken)
                for (int k = 0; k < kArchiveKinds; ++k)
                    counts.rows[size_t(k)] = std::min(counts.rows[size_t(k)], now.rows[size_t(k)]);
        } else {
            for (const QByteArray& name : Names())
                mark.taken[name] = outbox.LostMeters() ? RowCounts{} : now;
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
        PublishOutbox outbox(m_programFolder, Names());
        Take(outbox, serial, archiveFolder);
        if (Delivers())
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
        if (IsSafeSerial(serial) && !mark.archiveFolder.isEmpty() && !RunUnderWay(mark.pid))
            Take(outbox, serial, mark.archiveFolder);
}

void Publisher::Take(PublishOutbox& outbox, const QString& serial, const QString& archiveFolder)
{
    const OutboxMark* known = outbox.Find(serial);
    if (!known) {
        // No run was begun here: its rows cannot be told from the older ones,
        // unless a lost line of the outbox may have been its (then all go).
        OutboxMark mark;
        const RowCounts start = outbox.LostMeters() ? RowCounts{} : RowCounts::Of(archiveFolder, serial);
        for (const QByteArray& name : Names())
            mark.taken[name] = start;
        mark.archiveFolder = archiveFolder;
        outbox.Set(serial, mark);
        outbox.Save();
        if (!outbox.LostMeters()) {
            qCWarning(lcQueue).noquote() << QStringLiteral("publish: meter %1 had no outbox mark; rows from now on are published").arg(serial);
            return;
        }
        known = outbox.Find(serial);
    }
    OutboxMark mark = *known;
    RowCounts from;
    from.rows.fill(UINT32_MAX);
    for (const NamedSink& s : m_sinks)
        if (s.sink)
            for (int k = 0; k < kArchiveKinds; ++k)
                from.rows[size_t(k)] = std::min(from.rows[size_t(k)], mark.taken[s.name].rows[size_t(k)]);
    QStringList errors;
    const std::vector<PublishedRow> rows = AppendedRows(archiveFolder, serial, from, m_moments, &errors);
    for (const QString& e : errors)
        qCWarning(lcQueue).noquote() << "publish:" << e;
    RowCounts reached = from;
    for (const PublishedRow& r : rows)
        reached.rows[size_t(r.kind)] = std::max(reached.rows[size_t(r.kind)], r.recNo);

    for (const NamedSink& s : m_sinks) {
        RowCounts& taken = mark.taken[s.name];
        if (s.sink) {
            std::vector<const PublishedRow*> past;
            for (const PublishedRow& r : rows)
                if (r.recNo > taken.rows[size_t(r.kind)])
                    past.push_back(&r);
            if (const QString failure = past.empty() ? QString() : s.sink->Take(serial, past); !failure.isEmpty()) {
                // The mark stays: the rows go to this sink at the next take.
                qCWarning(lcQueue).noquote() << "publish:" << failure;
                continue;
            }
        }
        // A sink that is not set follows, so that setting it later does not send the past.
        for (int k = 0; k < kArchiveKinds; ++k)
            taken.rows[size_t(k)] = std::max(taken.rows[size_t(k)], reached.rows[size_t(k)]);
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
    for (const NamedSink& s : m_sinks) {
        if (!s.sink)
            continue;
        try {
            s.sink->Serve();
        } catch (const PublishQueueError& e) {
            qCWarning(lcQueue).noquote() << "publish:" << e.what();
        }
    }
}

/*
 * Collapses file and folder change notifications into one Changed signal. Each notification
 * restarts a single-shot timer, and only when the timer fires are the watches renewed and Changed
 * emitted. Rewatch always watches each file's folder, but watches the file itself only while it
 * exists, so a file renamed or created later is added again.
 */
#include "ArchiveWatcher.h"

#include <QFileInfo>

namespace {
// Every notification within this many milliseconds of the previous one restarts the wait.
constexpr int kSettleMs = 150;
}

ArchiveWatcher::ArchiveWatcher(QObject* parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        Rewatch();
        emit Changed();
    });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
}

void ArchiveWatcher::Watch(const QStringList& files)
{
    Stop();
    m_files = files;
    Rewatch();
}

void ArchiveWatcher::Stop()
{
    // Stopping the timer first means no Changed is emitted after Stop, or for the old list after a
    // new Watch.
    m_settle.stop();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_files.clear();
}

void ArchiveWatcher::Rewatch()
{
    for (const QString& file : m_files) {
        const QFileInfo info(file);
        if (!m_watcher.directories().contains(info.absolutePath()))
            m_watcher.addPath(info.absolutePath());
        if (info.exists() && !m_watcher.files().contains(file))
            m_watcher.addPath(file);
    }
}

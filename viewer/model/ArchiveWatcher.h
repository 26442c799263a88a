// Watches the opened meter's table files for the poller's appends. A batch
// touches a file several times, so changes are gathered for a short moment
// and reported once. A file replaced by a rename drops out of the kernel's
// watch; the folder's change puts it back.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

class ArchiveWatcher : public QObject {
    Q_OBJECT
public:
    explicit ArchiveWatcher(QObject* parent = nullptr);

    void Watch(const QStringList& files);
    void Stop();

signals:
    void Changed();

private:
    void Rewatch();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QStringList m_files;
};

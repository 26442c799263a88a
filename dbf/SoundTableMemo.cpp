#include "SoundTableMemo.h"

#include "DbfError.h"
#include "DbfFile.h"
#include "DbfRepair.h"
#include "DbfTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

// Inode, size, modification and change times to the nanosecond; empty when
// the file cannot be looked at.
QString Identity(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3.%4:%5.%6")
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec);
}

// The table's file and its index's (which need not exist): a table without
// an index keeps that identity too, so an index put beside it counts as a change.
QString TableIdentity(const QString& table)
{
    const QString own = Identity(table);
    if (own.isEmpty())
        return QString();
    const QString index = DbfTable::IndexPath(table);
    QString indexIdentity = Identity(index);
    if (indexIdentity.isEmpty())  // a name in another letter case is the index the look found
        indexIdentity = Identity(DbfTable::ResolvePath(index));
    return own + QLatin1Char(' ') + indexIdentity;
}

}  // namespace

SoundTableMemo::SoundTableMemo(const QString& archiveFolder) : m_path(QDir(archiveFolder).filePath(QStringLiteral(".sound-tables")))
{
    QFile memo(m_path);
    if (!memo.open(QIODevice::ReadOnly))
        return;
    // One line per table: its file name, a tab, the identity. A line cut
    // short by a crash does not match any table.
    for (const QByteArray& line : memo.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            m_before[QString::fromUtf8(line.left(tab))] = QString::fromUtf8(line.mid(tab + 1));
    }
}

bool SoundTableMemo::MayNeedRepair(const QString& table)
{
    // Taken before the look: a change during or after it shows at the next start.
    const QString identity = TableIdentity(table);
    const QString name = QFileInfo(table).fileName();
    const auto before = m_before.find(name);
    if (!identity.isEmpty() && before != m_before.end() && before->second == identity) {
        m_now[name] = identity;
        return false;
    }
    if (::MayNeedRepair(table))
        return true;
    if (!identity.isEmpty())
        m_now[name] = identity;
    return false;
}

void SoundTableMemo::Save() const
{
    QByteArray text;
    for (const auto& [name, identity] : m_now)
        text += name.toUtf8() + '\t' + identity.toUtf8() + '\n';
    try {
        DbfFile::ReplaceWhole(m_path, text, QStringLiteral("cannot keep the tables found sound"));
    } catch (const DbfError&) {
    }
}

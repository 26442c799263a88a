// The tables of an archive folder that the last start's quick look
// (MayNeedRepair) found sound, each with the identity of its files then:
// inode, size, modification and change times. Any write, cut, copy over or
// rename in place changes the change time, so a table whose files still show
// the same identity holds the same bytes and is sound still; the next start
// looks again only at the others. Kept as ".sound-tables" in the folder.
#pragma once

#include <QString>
#include <map>

class SoundTableMemo {
public:
    // Reads what the last start kept; a memo missing or unreadable knows nothing.
    explicit SoundTableMemo(const QString& archiveFolder);

    // Whether RepairTable may find anything to mend in the table (a path in
    // the folder): no when its files are as they were when found sound, else
    // MayNeedRepair says. A table found sound now is kept for the next start.
    bool MayNeedRepair(const QString& table);
    // Replaces the memo by the tables found sound by this start; silently
    // left as it was when the folder cannot be written.
    void Save() const;

private:
    QString m_path;
    std::map<QString, QString> m_before;  // table file name -> identity
    std::map<QString, QString> m_now;
};

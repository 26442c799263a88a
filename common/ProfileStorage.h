// How a profile file meets the disk: read whole with the stamp of what was read,
// a lock shared by every process that writes it, and replacement that either
// puts the complete new text in place or leaves the old file as it was.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>
#include <time.h>

// Which file, in which state: another writer's replacement is a new inode, and
// an edit in place changes size or times.
struct ProfileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const ProfileStamp& o) const;
};

// The stamp of the file as it is now, without reading it.
ProfileStamp StatProfileFile(const QString& path);

// The file as it is now; a missing file is empty. Throws TIniError naming the
// file when it exists but cannot be read.
ProfileStamp ReadProfileFile(const QString& path, QByteArray* bytes);

// Writes the whole text beside the file, makes sure every byte reached the disk,
// then renames it over the file. On failure the old file is untouched and
// TIniError names it. The stamp is that of the file written, taken by its
// descriptor, so a replacement by someone else right after is still noticed.
ProfileStamp ReplaceProfileFile(const QString& path, const QByteArray& bytes);

// Held from reading the file to renaming the new one, so that writers in other
// processes never work from a text that is about to be replaced. The lock is
// on "<file>.lock", which stays put while the file itself is replaced.
class ProfileLock {
public:
    explicit ProfileLock(const QString& path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

private:
    int m_fd = -1;
};

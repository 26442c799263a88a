// Putting new bytes in place of a file whole: they are written to a temporary
// file beside it (one file system, so the rename is atomic), reach the disk,
// and the file is renamed over the old one; then the rename is made durable.
// A crash or a failure leaves the old file or the new one, never a part.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

// The temporary file is "<path>.new", created afresh: a stale one from a crash
// is removed first, one planted as a link is never written through. The
// callers hold a lock that keeps a second writer of the same file away.
// `mode` is the new file's mode, set before the rename. False with errno set
// by the step that failed, the temporary file removed and the old file
// untouched. `written`, when given, receives the new file's status taken by
// its descriptor after the rename.
bool ReplaceFile(const QString& path, const QByteArray& bytes, mode_t mode, struct stat* written = nullptr);

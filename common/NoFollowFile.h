// Opening a file that is written without following a symbolic link (tables,
// the memory image, publishing's files, the schedule lock): a file planted as
// a link to another one must never be written through.
#pragma once

#include <QString>

// open(2) with O_NOFOLLOW | O_CLOEXEC added; the file must be a regular file.
// Returns the descriptor, or -1 with `error` set to a text naming the path
// and the reason ("is a symbolic link", "is not a regular file", strerror).
int OpenNoFollow(const QString& path, int flags, int mode, QString* error);

// Files of whole lines that rows are appended to (the queues, the JSON-lines
// files). A last line without its end is an append cut short (a crash, a full
// disk) or bytes that are not this program's: it is cut off before anything
// is appended after it, and kept in a file beside, so nothing that may be
// someone's is lost.
#pragma once

#include <QString>

// The end of the last whole line (after its LF), 0 for none; -1 when the file cannot be read.
qint64 LastLineEnd(int fd, qint64 size);

// Cuts the file of `fd` back from `size` to `end` (the end of its last whole
// line), after appending the bytes cut off, and a line end, to `keptPath`
// (created, never through a symbolic link). Returns why not, with nothing cut;
// empty when done.
QString CutUnfinishedLine(int fd, const QString& path, qint64 end, qint64 size, const QString& keptPath);

// A JSON-lines file per meter, <folder>/<serial>.jsonl: one object per line,
// appended in one write and synced before the poll's publishing returns;
// never written through a symbolic link planted in its place.
#pragma once

#include <QString>
#include <string>

// Throws nothing: a failure is returned as the error text naming the file (empty on success).
QString AppendJsonLines(const QString& folder, const QString& serial, const std::string& lines);

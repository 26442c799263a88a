// A scratch folder of the process for targets that read files: files are
// rewritten for every input, in memory-backed storage where there is some.
#pragma once

#include <QByteArray>
#include <QString>

namespace FuzzScratch {

QString Folder();
// Writes the file afresh (an empty `bytes` with `keepEmpty` false removes it).
void Put(const QString& name, const QByteArray& bytes, bool keepEmpty = true);
QString Path(const QString& name);

}  // namespace FuzzScratch

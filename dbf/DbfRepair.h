// Bringing a table whose files were damaged (a copy cut short, a page
// overwritten, an index deleted) back to what its records hold: the records
// are the data, the index is derived from them.
#pragma once

#include "DbfField.h"

#include <QString>
#include <cstdint>

struct DbfRepairReport {
    uint32_t cutRecords = 0;  // counted records whose bytes ended short: never whole, so never committed
    int64_t cutBytes = 0;  // what was left of them
    QString damagedIndex;  // where the unreadable index was put aside, empty when none was
    QString indexProblem;  // why it was unreadable ("missing" when there was none)
    bool halfUpdated = false;  // left by a killed writer, now completed
    bool Changed() const { return cutRecords || !indexProblem.isEmpty() || halfUpdated; }
};

// Under the table's locks: counted records cut short at the end of the file
// are cut off; an index that is missing, cannot be opened or, while marked as
// in step with the records, is not a sound tree holding a key per record is
// put aside as "<index>.damaged-<time>" and built anew from the records
// (`tags`, or the index's own when it can still be opened); then what a
// killed writer left is completed as a writer's open does. Throws a
// DbfError when the table itself cannot be read or the tags are unknown.
DbfRepairReport RepairTable(const QString& path, const DbfTags& tags = {});

// Whether RepairTable may find anything to mend, from a look at the files
// without locks or a walk of the trees, so that a start checking hundreds of
// tables repairs only those that need it. No only when the file holds every
// counted record and nothing after them but the end mark, and the index (if
// the table has one) is there, marked in step with the record count by this
// engine, with a readable tag directory and sound roots. What a killed writer
// leaves always says yes; so does a writer at work, which RepairTable then
// waits for. Damage inside a tree below its root is found by the walk only.
bool MayNeedRepair(const QString& path);

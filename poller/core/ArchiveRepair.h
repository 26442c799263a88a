// The start of the poller: archive tables that a killed writer left with their
// index marked half-updated, whose last record was cut short or whose index
// is missing or damaged are repaired before anything opens them, so that
// other programs reading the archive folder meet sound tables even for
// meters not polled for a while, and no meter stays unpollable.
#pragma once

#include <QString>
#include <QStringList>

// Repairs every such table (*.dbf with its structural index) in the folder,
// walking only those that a quick look finds anything amiss with; returns one
// log line per table repaired or found unrepairable.
QStringList RepairArchiveTables(const QString& archiveFolder);
// The same for one meter's four tables, those present: another process may
// be writing the others.
QStringList RepairArchiveTables(const QString& archiveFolder, const QString& serial);

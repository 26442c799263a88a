// vgdbf load DIR SERIAL --pg CONNECTION [--schema NAME] [--site NAME]:
// the whole archive of a meter (its four tables in DIR) into the PostgreSQL
// store, as the publishing sink stores polled rows. Rows already stored are
// skipped, so a load can be repeated or interrupted and run again.
#pragma once

#include <QStringList>

// args[0] is "load"; returns the exit code (0 stored, 1 a table or store error, 2 a wrong command line).
int LoadCommand(const QStringList& args);

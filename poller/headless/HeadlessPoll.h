// The poll without windows: `VgNet_K57 --home DIR --poll SERIAL [--timeout S]`
// does what the start of the program and "Обновить базы" do for one meter,
// through the same polling core as the window, and prints the status texts
// to standard error as they change.
#pragma once

#include <QString>

// Exit codes, also listed by --help.
enum HeadlessExit {
    kPollCompleted = 0,
    kPollUsage = 1,
    kPollConfiguration = 2,   // unknown serial, a refused entry, a settings or register error
    kPollNoPlugin = 3,        // plug-in library or its TestDevice missing
    kPollPort = 4,            // the port (or the modem connection) could not be opened, or the line failed
    kPollNotCompleted = 5,    // the run ended without "Чтение завершено" (password refused, aborted, table error)
    kPollTimeOut = 6,         // the run did not end in time; the plug-in was told to give up
    kPollStopped = 7,         // SIGTERM, SIGINT or SIGQUIT: the poll was given up between two exchanges
};

int RunHeadlessPoll(const QString& programFolder, const QString& serial, int timeoutSeconds);

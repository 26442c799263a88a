// /metrics: the poll health of the program folder's meters (HealthTable, read
// from the state files the pollers write) and this process's own figures, in
// the Prometheus text exposition format 0.0.4. Served by the web view: it has
// the HTTP front, its access rules and its loopback default already, and it
// reads the same files as --status, so any poller (window, --poll, a daemon
// and its children) is seen without a port of its own.
#pragma once

#include "HealthTable.h"
#include "WebAnswer.h"

#include <QByteArray>

QByteArray MetricsText(const HealthTable& table);
// The answer for the program folder now.
WebReply MetricsReply(const QString& programFolder);

// The poll health of every registered meter of a program folder, as
// `--status`, the web view and /metrics show it: the register's meters in
// its order ("Devises" of VgNetk57.ini), each with its state file, its
// schedule and whether it is overdue or failing at a given moment.
#pragma once

#include "MeterState.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct MeterHealth {
    QString serial;
    QString name;  // the tree's node text
    QString port;  // the register's "PC Port"
    PollPlan plan;
    std::optional<MeterState> state;  // none before its first attempt
    bool overdue = false;
    bool failing = false;

    bool NeedsAttention() const { return overdue || failing; }
    // The newest fault kind seen, with its moment and text; none without faults.
    std::optional<std::pair<QString, FaultTally>> NewestFault() const;
    QJsonObject ToJson() const;
};

struct HealthTable {
    QString site;            // "Site" of section "Publish", as the published rows carry it
    int graceMinutes = 60;
    QDateTime now;
    std::vector<MeterHealth> meters;

    bool AllWell() const;
};

HealthTable ReadHealthTable(const QString& programFolder, const QDateTime& now);
// Overdue and failing meters first, each group in the register's order.
std::vector<const MeterHealth*> AttentionFirst(const HealthTable& table);

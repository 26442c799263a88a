// Which event records of a meter's event archive (table M) are faults at the
// meter, and of which kind: the one table the status, the web view and the
// metrics count the meters' own alarms by (README, "Poll health").
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The kind ("battery", "sensor", ...) of an event of this TYPE, or none for
// an event that is no fault (a fault ended, a restart of the clock setting,
// power saving).
std::optional<QString> FaultKind(uint8_t type);

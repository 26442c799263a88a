#include "FaultEvents.h"

namespace {

struct FaultCode {
    uint8_t type;
    const char* kind;
};

// TYPE of the event record: kind. Codes 1 (a fault ended), 3 (clock set) and
// 138 (power saving after T1 - T2) are the meter's normal life; any code not
// known to the event texts is an unknown fault, as the texts call it.
const FaultCode kFaults[] = {
    {2, "power"},              // start (restart) of the system: its power failed
    {128, "adc"},              // the converter AD7714: broken sensor wires, not ready, busy
    {129, "sensor"},           // pipe temperatures not computed
    {130, "sensor"},           // battery voltage not measured
    {131, "sensor"},           // case temperature not measured
    {132, "sensor"},           // flow speed not measured
    {133, "empty_pipe"},       // the pipe is empty
    {135, "battery"},          // battery below 7 V, replacement needed
    {136, "battery"},          // battery below 5 V, the system stopped
    {137, "temperature_difference"},  // T1 - T2 < 0
};

}  // namespace

std::optional<QString> FaultKind(uint8_t type)
{
    if (type == 1 || type == 3 || type == 138)
        return std::nullopt;
    for (const FaultCode& f : kFaults)
        if (f.type == type)
            return QString::fromLatin1(f.kind);
    return QStringLiteral("unknown");
}

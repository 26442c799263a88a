// Port names as the register keeps them ("COM1".."COM4") turned into what the
// link opens: section "Ports" of the settings file maps a name to a device or
// to a network endpoint (COM5=tcp://host:port); without a mapping COMn is
// /dev/ttyS<n-1>; a name starting with '/' is a path and one starting with
// "tcp://" an endpoint, each as it is.
#pragma once

#include <QString>

// settingsFile may be empty (no mappings). Returns an empty text for a name
// that is neither mapped, nor COMn, nor a path, nor an endpoint.
QString ResolvePortName(const QString& name, const QString& settingsFile);

// Key "ConnectTimeOut" of section "Ports" in milliseconds: how long a network
// line may take to connect. `fallback` when the file or the key is missing or
// the value is not a positive number.
int ConnectTimeOutMs(const QString& settingsFile, int fallback);

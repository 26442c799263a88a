// The modem connection dialog as the polling run uses it before polling a
// meter behind a modem: is the line to this number already up, and if not,
// dial it (the dialog shown modally, closing with OK on CONNECT).
#pragma once

#include <QString>

class ModemConnection {
public:
    virtual ~ModemConnection() = default;

    // A pending poll waits while the dialog is the active window.
    virtual bool IsActiveWindow() const = 0;
    virtual void SetBoxesEnabled(bool enabled) = 0;
    // Connected, on this port, to the number last dialled.
    virtual bool Ready(const QString& telephoneNumber, const QString& port) const = 0;
    // Closes the dialog if open, fills port and number, asks it to dial when
    // shown, sets the caption when one is given, shows it modally; true when
    // it closed with OK (connected).
    virtual bool Connect(const QString& port, const QString& telephoneNumber, const QString& caption) = 0;
    virtual void WithdrawDialOnShow() = 0;
};

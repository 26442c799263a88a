// The modem connection step without windows (the headless poll): dial and
// wait for CONNECT. With nobody to press "Отменить ", a failure answer of the
// modem (NO CARRIER, BUSY, NO DIALTONE, NO ANSWER, ERROR) or the time limit
// ends the wait as a cancel would.
#pragma once

#include "ModemConnection.h"

class ModemDialer;

class AutoModemConnection : public ModemConnection {
public:
    AutoModemConnection(ModemDialer& dialer, int limitMs = 120000);

    bool IsActiveWindow() const override { return false; }
    void SetBoxesEnabled(bool) override {}
    bool Ready(const QString& telephoneNumber, const QString& port) const override;
    bool Connect(const QString& port, const QString& telephoneNumber, const QString& caption) override;
    void WithdrawDialOnShow() override {}

private:
    ModemDialer& m_dialer;
    int m_limitMs;
};

// FRemNet "Удаленная сеть": the remote-network scan's dialog. The scan is its
// RemoteScan; the dialog holds the range, modem port, number and status.
#pragma once

#include "RemoteScan.h"
#include "ScanDialog.h"

#include <functional>

class QCheckBox;
class QComboBox;

class TFRemNet : public ScanDialog {
    Q_OBJECT
public:
    TFRemNet(TNetPoller& poller, ModemDialer& dialer, QWidget* parent = nullptr);

    RemoteScan Scan;
    // Closes the modem connection dialog when this one becomes active.
    std::function<void()> CloseModemDialog;

    void SetTelephoneNumbers(const QStringList& numbers);
    void BitBtn1Click();
    void BitBtn2Click();

    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QCheckBox* CheckBox1;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
};

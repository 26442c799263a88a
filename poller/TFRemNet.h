// FRemNet "Удаленная сеть": the remote-network scan's dialog. The scan is its
// RemoteScan; the dialog holds the range, modem port, number and status.
#pragma once

#include "RemoteScan.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TEditDigital;

class TFRemNet : public QDialog {
    Q_OBJECT
public:
    TFRemNet(TNetPoller& poller, ModemDialer& dialer, QWidget* parent = nullptr);

    RemoteScan Scan;
    // Closes the modem connection dialog when this one becomes active.
    std::function<void()> CloseModemDialog;

    void SetTelephoneNumbers(const QStringList& numbers);
    void SetStatus(const QString& text);
    void BitBtn1Click();
    void BitBtn2Click();

    TEditDigital* EDig1;
    TEditDigital* EDig2;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QCheckBox* CheckBox1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QLabel* Label6;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;
};

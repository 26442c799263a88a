// FCreateNetReestr "Сканирование сети": the local scan's dialog. The scan is
// its LocalScan; the dialog holds the port, the address range and the status.
#pragma once

#include "LocalScan.h"
#include "ScanDialog.h"

class QComboBox;

class TFCreateNetReestr : public ScanDialog {
    Q_OBJECT
public:
    TFCreateNetReestr(TNetPoller& poller, PollerQuestions& questions, QWidget* parent = nullptr);

    LocalScan Scan;

    // Add-one-meter mode: EDig2 disabled and following EDig1.
    void SetSingleAddress(bool single);
    void BitBtn1Click();
    void BitBtn2Click();

    QComboBox* ComboBox1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void EDig1Change(const QString& text);
};

// The local network scan of the dialog "Сканирование сети": every address of
// a range on one port is asked for its state; a meter that answers goes
// through the discovery chain of the main window. The dialog shows the
// status texts and the running state; the scan itself needs no window.
#pragma once

#include "LineScan.h"

class PollerQuestions;
class LocalScan : public LineScan {
    Q_OBJECT
public:
    LocalScan(TNetPoller& poller, PollerQuestions& questions);
    // BitBtn1Click with the dialog's port text and address range.
    void Start(const QString& portText, int first, int last);
    // BitBtn2Click while a scan runs: a later start begins at the first address again.
    void Stop();
    // FormClose.
    void Close();
    void ScanStep();

    FoundMeter Place() const override;
    void ContinueScan() override { ScanStep(); }
    void StopScan() override { Stop(); }

    const QString& Port() const { return m_port; }

private:
    void VgNetCommunicationError(int namber) override;
    void Error();

    PollerQuestions& m_questions;
    QString m_port;  // empty before the first start
};

// What the two scan dialogs share: the address range, the start and stop
// buttons and the status line, showing what the scan reports, and the link's
// error event taken by the scan while the dialog shows.
#pragma once

#include <QDialog>

class LineScan;
class QGridLayout;
class QLabel;
class QPushButton;
class TEditDigital;

class ScanDialog : public QDialog {
    Q_OBJECT
public:
    void SetStatus(const QString& text);

    TEditDigital* EDig1 = nullptr;   // first address
    TEditDigital* EDig2 = nullptr;   // last address
    QPushButton* BitBtn1 = nullptr;  // starts the scan
    QPushButton* BitBtn2 = nullptr;  // ends it, or the dialog
    QLabel* Label6 = nullptr;        // the status

protected:
    ScanDialog(LineScan& scan, QWidget* parent);
    // Makes the address edits with their captions ("С" before, "по" between).
    struct RangeCaptions {
        QLabel* from;
        QLabel* to;
    };
    RangeCaptions AddAddressRange();
    // The range typed, or false with the range's rule in the status.
    bool ReadRange(int* first, int* last);
    // Makes the buttons and the status line, after the dialog's own fields,
    // and lays them out from `row` across `columns`; the scan is whole now.
    void AddScanRows(QGridLayout* grid, int row, int columns);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    LineScan& m_scan;
};

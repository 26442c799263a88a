// FSecondDevice: asks the serial number of the other channel of a
// two-channel meter.
#pragma once

#include <QDialog>
#include <optional>

class QLabel;
class TEditDigital;

class TFSecondDevice : public QDialog {
    Q_OBJECT
public:
    explicit TFSecondDevice(QWidget* parent = nullptr);

    // Shows the dialog modally with its second label; nullopt when it was
    // closed without OK or the field holds no number.
    std::optional<int> Ask(const QString& label);

private:
    QLabel* Label2;
    TEditDigital* EditDigital1;
};

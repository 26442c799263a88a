// FUpDate: the progress dialog of a reading run, with its "Прервать" button.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class TVgDevice_1WorkBaza;

class TFUpDate : public QDialog {
    Q_OBJECT
public:
    explicit TFUpDate(TVgDevice_1WorkBaza& run, QWidget* parent = nullptr);

    // A new run of the meter with this serial: caption and labels as at the start.
    void Reset(const QString& serial);

    QProgressBar* ProgressBar1;
    QLabel* LabelState;
    QLabel* LabelRepetition;
    QPushButton* BitBtn1;
};

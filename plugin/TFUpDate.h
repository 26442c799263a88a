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
    // Every way of closing the dialog (the button, Escape, the window's close,
    // the host's give-up) is "Прервать": the run ends with the dialog.
    void reject() override;

    QProgressBar* ProgressBar1;
    QLabel* LabelState;
    QLabel* LabelRepetition;
    QPushButton* BitBtn1;

private:
    TVgDevice_1WorkBaza& m_run;
};

// FSetup "Настройка": a meter's automatic polling (every few hours or once a
// day), closing the connection after the reading, and the hourly archive.
#pragma once

#include "TNetPoller.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TEditDigital;

class TFSetup : public QDialog {
    Q_OBJECT
public:
    explicit TFSetup(QWidget* parent = nullptr);

    void Fill(const SetupValues& values);
    SetupValues Values() const;

    QCheckBox* CheckBox1;
    QGroupBox* GroupBox1;
    QRadioButton* RadioButton1;
    TEditDigital* EditDigital1;
    QRadioButton* RadioButton2;
    TEditDigital* EditDigital3;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QPushButton* BitBtn2;  // OK
    QPushButton* BitBtn1;  // "Отмена"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void CheckBox1Click();
    void RadioButton1Click();
    void EditsFromRadios();
};

// FPassword "Пароль": the password a scan sends after the meter refused the
// current one. Created once; the edit keeps what was typed last.
#pragma once

#include <QDialog>

class QPushButton;
class TEditDigital;

class TFPassword : public QDialog {
    Q_OBJECT
public:
    explicit TFPassword(QWidget* parent = nullptr);

    TEditDigital* EditDigital1;
    QPushButton* BitBtn1;
};

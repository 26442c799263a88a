// FPassword: asks the meter password that Device_1.ini does not hold, and
// whether to keep it there.
#pragma once

#include "UserQuestions.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class TEditDigital;

class TFPassword : public QDialog {
    Q_OBJECT
public:
    explicit TFPassword(uint32_t defaultPassword, QWidget* parent = nullptr);

    // Shows the dialog modally; nullopt when it was closed without OK or the
    // text is no 32-bit password.
    std::optional<TUserQuestions::PasswordAnswer> Ask();

private:
    TEditDigital* EditDigital1;
    QCheckBox* CheckBox1;
};

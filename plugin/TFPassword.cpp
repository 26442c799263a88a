/*
 * A modal password dialog with a digit edit prefilled with the default password, a remember box
 * and OK, laid out once in the constructor. Ask shows it above the host and turns the edit's text
 * into a PasswordAnswer.
 */
#include "TFPassword.h"

#include "FixedDialog.h"
#include "TEditDigital.h"
#include "TFormStatus.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFPassword::TFPassword(uint32_t defaultPassword, QWidget* parent) : QDialog(parent)
{
    setObjectName("FPassword");
    setWindowTitle(QStringLiteral("Ввод пароля."));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Введите пароль"), this);
    label->setObjectName("Label1");
    EditDigital1 = new TEditDigital(this);
    EditDigital1->setObjectName("EditDigital1");
    EditDigital1->setToolTip(QStringLiteral("Окно для ввода пароля"));
    EditDigital1->setText(QString::number(defaultPassword));
    TFormStatus::NeverSave(EditDigital1);
    CheckBox1 = new QCheckBox(QStringLiteral("Запомнить пароль в файле"), this);
    CheckBox1->setObjectName("CheckBox1");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("BitBtn1");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(label);
    layout->addWidget(EditDigital1);
    layout->addWidget(CheckBox1);
    layout->addWidget(buttons);
    // Called last, once every widget is in the layout, because the fixed-size setup measures the
    // complete layout and appends its title spacer to it.
    MakeFixedCentredDialog(this);
}

std::optional<TUserQuestions::PasswordAnswer> TFPassword::Ask()
{
    ShowAboveHost(this);
    // Only OK accepts; closing the window rejects and gives nullopt.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    bool ok = false;
    // toUInt fails on empty text or on a value above 32 bits, such as 4294967296, and the answer
    // is then nullopt, the same as a cancel.
    const uint32_t password = EditDigital1->text().toUInt(&ok);
    if (!ok)
        return std::nullopt;
    // The check box's state at OK decides whether the caller stores the password.
    return TUserQuestions::PasswordAnswer{password, CheckBox1->isChecked()};
}

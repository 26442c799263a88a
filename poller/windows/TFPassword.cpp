/*
 * Builds the password dialog: a label, a serial-type digital edit of at most ten characters that
 * starts with a preset value, and a default OK button that accepts. Nothing here clears the edit,
 * so text typed at one showing is still there at the next, and callers read EditDigital1 after
 * exec returns.
 */
#include "TFPassword.h"

#include "TEditDigital.h"
#include "TFormStatus.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFPassword::TFPassword(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FPassword"));
    setWindowTitle(QStringLiteral("Пароль"));
    auto* label = new QLabel(QStringLiteral("Введите Пароль"), this);
    label->setObjectName(QStringLiteral("Label1"));
    EditDigital1 = new TEditDigital(this);
    EditDigital1->setObjectName(QStringLiteral("EditDigital1"));
    EditDigital1->SetDigitalType(deSerial);
    EditDigital1->setMaxLength(10);
    EditDigital1->setMinimumWidth(200);  // the narrow dialog had its title cut by the window manager
    EditDigital1->setText(QStringLiteral("40617395"));
    TFormStatus::NeverSave(EditDigital1);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(EditDigital1);
    layout->addWidget(BitBtn1, 0, Qt::AlignCenter);
    // SetFixedSize makes the dialog take the layout's size hint and stops resizing, so the
    // 200-pixel edit decides the width.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

/*
 * Modal dialog that asks for a number in 1..65530 under a label the caller supplies. Ask puts the
 * label in place, shows the dialog and converts the field's text to an int only when OK closed it.
 */
#include "TFSecondDevice.h"

#include "FixedDialog.h"
#include "TEditDigital.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFSecondDevice::TFSecondDevice(QWidget* parent) : QDialog(parent)
{
    setObjectName("FSecondDevice");
    setWindowTitle(QStringLiteral("Ввод номера второго прибора"));
    auto* layout = new QVBoxLayout(this);
    auto* label1 = new QLabel(QStringLiteral("Прибор является двухканальным"), this);
    label1->setObjectName("Label1");
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    EditDigital1 = new TEditDigital(this);
    EditDigital1->setObjectName("EditDigital1");
    // The field starts at 1, so pressing OK at once gives 1.
    EditDigital1->setText("1");
    EditDigital1->SetControlOfRange(true);
    EditDigital1->SetMinValue(1);
    EditDigital1->SetMaxValue(65530);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("BitBtn1");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(label1);
    layout->addWidget(Label2);
    layout->addWidget(EditDigital1);
    layout->addWidget(buttons);
    MakeFixedCentredDialog(this);
}

std::optional<int> TFSecondDevice::Ask(const QString& label)
{
    Label2->setText(label);
    ShowAboveHost(this);
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    bool ok = false;
    // toInt fails on empty or non-numeric text, which gives nullopt; "123" gives 123.
    const int serial = EditDigital1->text().toInt(&ok);
    return ok ? std::optional<int>(serial) : std::nullopt;
}

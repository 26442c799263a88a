/*
 * Builds the polling schedule dialog and keeps the enabled state of its controls consistent. Fill
 * copies a SetupValues into the controls, and Values reads them back. OK accepts and "Отмена"
 * rejects. The enabled state is worked out again at each showing and at each click on the
 * automatic-poll box, the connection box or either radio button. The interval group follows the
 * automatic-poll box, and inside the group only the edit belonging to the checked radio button can
 * be edited.
 */
#include "TFSetup.h"

#include "HelpPages.h"
#include "TEditDigital.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Makes a decimal edit of two characters with range control from minimum to 23. The hourly
// interval passes 1 and the hour of day passes 0, so only the hour of day allows 0.
TEditDigital* HourEdit(QWidget* parent, const char* name, int minimum, const QString& text)
{
    auto* edit = new TEditDigital(parent);
    edit->setObjectName(QLatin1String(name));
    edit->SetDigitalType(deDecimal);
    edit->SetControlOfRange(true);
    edit->SetMinValue(minimum);
    edit->SetMaxValue(23);
    edit->setMaxLength(2);
    edit->setFixedWidth(48);
    edit->setText(text);
    return edit;
}

}  // namespace

TFSetup::TFSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FSetup"));
    setWindowTitle(QStringLiteral("Настройка"));
    SetHelpContext(this, kHelpSchedule);

    CheckBox1 = new QCheckBox(QStringLiteral("Автоматический опрос"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    GroupBox1 = new QGroupBox(QStringLiteral("Временной интервал"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    RadioButton1 = new QRadioButton(QStringLiteral("Часовой интервал"), GroupBox1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    // Both radio buttons have GroupBox1 as parent, so Qt's auto-exclusivity allows only one of
    // them to be checked; the hourly one starts checked.
    RadioButton1->setChecked(true);
    EditDigital1 = HourEdit(GroupBox1, "EditDigital1", 1, QStringLiteral("1"));
    RadioButton2 = new QRadioButton(QStringLiteral("Сутки"), GroupBox1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    auto* label1 = new QLabel(QStringLiteral("Час суток"), GroupBox1);
    label1->setObjectName(QStringLiteral("Label1"));
    EditDigital3 = HourEdit(GroupBox1, "EditDigital3", 0, QStringLiteral("8"));
    auto* times = new QGridLayout(GroupBox1);
    times->addWidget(RadioButton1, 0, 0);
    times->addWidget(EditDigital1, 0, 2);
    times->addWidget(RadioButton2, 1, 0);
    times->addWidget(label1, 1, 1, Qt::AlignRight);
    times->addWidget(EditDigital3, 1, 2);

    auto* groupBox2 = new QGroupBox(QStringLiteral("Модем"), this);
    groupBox2->setObjectName(QStringLiteral("GroupBox2"));
    CheckBox2 = new QCheckBox(QStringLiteral("Закрытие соединения по считыванию."), groupBox2);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setChecked(true);
    (new QVBoxLayout(groupBox2))->addWidget(CheckBox2);
    CheckBox3 = new QCheckBox(QStringLiteral("Читать часовой архив"), this);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));

    BitBtn2 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setDefault(true);
    BitBtn1 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CheckBox1);
    layout->addWidget(GroupBox1);
    layout->addWidget(groupBox2);
    layout->addWidget(CheckBox3);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border

    connect(CheckBox1, &QCheckBox::clicked, this, &TFSetup::CheckBox1Click);
    // CheckBox2 uses the same handler, which reads only CheckBox1 and the radio buttons, so
    // clicking CheckBox2 only recomputes the same enabled states.
    connect(CheckBox2, &QCheckBox::clicked, this, &TFSetup::CheckBox1Click);
    connect(RadioButton1, &QRadioButton::clicked, this, &TFSetup::RadioButton1Click);
    // Either radio button's click reruns EditsFromRadios, after Qt has already moved the check.
    connect(RadioButton2, &QRadioButton::clicked, this, &TFSetup::RadioButton1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

void TFSetup::Fill(const SetupValues& v)
{
    CheckBox1->setChecked(v.Auto);
    CheckBox2->setChecked(v.AutoClose);
    // Both radio buttons may read true from the file; the second one set wins, as in one group.
    RadioButton1->setChecked(v.StepHour);
    RadioButton2->setChecked(v.StepDay);
    // With neither flag set, RadioButton1 must lose its check, but an auto-exclusive button
    // refuses to uncheck itself. Exclusivity is therefore switched off just for this call.
    // Example: a fresh dialog filled with StepHour and StepDay both false ends with neither button
    // checked.
    if (!v.StepHour && !v.StepDay) {
        RadioButton1->setAutoExclusive(false);
        RadioButton1->setChecked(false);
        RadioButton1->setAutoExclusive(true);
    }
    // The hour texts are copied as strings, and Values returns them unconverted, exactly as they
    // read in the edits.
    EditDigital1->setText(v.Hour);
    EditDigital3->setText(v.DayHour);
    CheckBox3->setChecked(v.HourLog);
}

SetupValues TFSetup::Values() const
{
    SetupValues v;
    v.Auto = CheckBox1->isChecked();
    v.StepHour = RadioButton1->isChecked();
    // After a Fill in which neither step was set, both StepHour and StepDay can read false here.
    v.StepDay = RadioButton2->isChecked();
    v.AutoClose = CheckBox2->isChecked();
    v.Hour = EditDigital1->text();
    v.DayHour = EditDigital3->text();
    v.HourLog = CheckBox3->isChecked();
    return v;
}

void TFSetup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The enabled states are recomputed at each showing because Fill uses setChecked, which does
    // not emit clicked, so the click handlers do not run during Fill.
    FormShow();
}

void TFSetup::FormShow() { CheckBox1Click(); }

void TFSetup::CheckBox1Click()
{
    GroupBox1->setEnabled(CheckBox1->isChecked());
    EditsFromRadios();
}

void TFSetup::RadioButton1Click() { EditsFromRadios(); }

void TFSetup::EditsFromRadios()
{
    // A disabled group disables both edits whatever the radio buttons say.
    const bool group = GroupBox1->isEnabled();
    // Example: with automatic polling on and RadioButton2 checked, EditDigital1 is disabled and
    // EditDigital3 is enabled.
    EditDigital1->setEnabled(group && RadioButton1->isChecked());
    EditDigital3->setEnabled(group && RadioButton2->isChecked());
}

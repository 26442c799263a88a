/*
 * Builds the controls that the scan and modem dialogs share. Each helper creates a widget parented
 * to the given window, names it, sets it up and returns it for the caller to lay out. AddressRange
 * reads back two edits made by AddressEdit. SetPortNames refills a box made by PortBox and relies
 * on that box's first four fixed items. PhoneNumberBox attaches a DialKeyFilter, which swallows
 * typed characters that IsDialCharacter rejects, and StatusLabel builds on BoldLabel.
 */
#include "DialogParts.h"

#include "DialText.h"
#include "TEditDigital.h"

#include <QComboBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TEditDigital* AddressEdit(QWidget* parent, const char* name, const QString& text)
{
    auto* edit = new TEditDigital(parent);
    edit->setObjectName(QLatin1String(name));
    edit->SetDigitalType(deDecimal);
    edit->SetControlOfRange(true);
    edit->SetMinValue(1);
    edit->SetMaxValue(200);
    // Three characters are enough for the largest address, 200.
    edit->setMaxLength(3);
    edit->setFixedWidth(48);
    edit->setText(text);
    return edit;
}

bool AddressRange(const TEditDigital* first, const TEditDigital* last, int* from, int* to)
{
    bool ok1 = false, ok2 = false;
    *from = first->text().toInt(&ok1);
    *to = last->text().toInt(&ok2);
    // toInt fails on an emptied edit, so ok is false there, yet *from and *to are still written (0
    // when parsing fails); example: "0" and "50" both parse, but 0 is below 1, so the result is
    // false.
    return ok1 && ok2 && *from >= 1 && *from <= 200 && *to >= 1 && *to <= 200;
}

QComboBox* PortBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")});
    box->setCurrentText(QStringLiteral("COM1"));
    return box;
}

void SetPortNames(QComboBox* box, const QStringList& mapped)
{
    const QString text = box->currentText();
    // Items past index 3 are names added by an earlier call, while the four fixed ports from
    // PortBox stay; example: COM1..COM4 plus COM7 with mapped {com2, COM9} drops COM7, skips com2
    // because MatchFixedString ignores case and finds COM2, and adds COM9.
    while (box->count() > 4)
        box->removeItem(4);
    for (const QString& name : mapped)
        if (box->findText(name, Qt::MatchFixedString) < 0)
            box->addItem(name);
    // Removing items can change the current text, so the text saved before is put back even when
    // it no longer names an item, which the editable box allows.
    box->setCurrentText(text);
}

QComboBox* PhoneNumberBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // Enter does not add the typed number to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    // The filter is parented to the box and is deleted with it.
    auto* filter = new DialKeyFilter(box);
    box->installEventFilter(filter);
    box->lineEdit()->installEventFilter(filter);
    box->setMinimumWidth(160);
    return box;
}

QLabel* BoldLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* StatusLabel(QWidget* parent, const char* name)
{
    QLabel* label = BoldLabel(parent, name, QStringLiteral("OK"));
    label->setWordWrap(true);
    // Wide enough for the longest scan status sample on one line.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("Сканирование порт COM4 Адрес 200")));
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Enter typed in a dialog's edit does not press this button when it has the focus.
    button->setAutoDefault(false);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    return button;
}

// Returning true swallows the key press; returning false lets it reach the watched widget.
bool DialKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString typed = key->text();
    const bool command = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    // Backspace, arrows, Delete and shortcuts pass; of the typed characters only dial characters.
    if (command || typed.size() != 1 || typed[0].unicode() < 32 || typed[0].unicode() == 127)
        return false;
    // A single printable character is eaten unless IsDialCharacter accepts it.
    return !IsDialCharacter(typed[0]);
}

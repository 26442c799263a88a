// Controls the scan and modem dialogs share: the address edits 1..200, the
// port box (COM1..COM4 and the names of section Ports), the phone-number box
// with its key filter, the bold status line and the buttons that start and stop.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class TEditDigital;

TEditDigital* AddressEdit(QWidget* parent, const char* name, const QString& text);
// Both edits hold a number 1..200 (an emptied edit does not).
bool AddressRange(const TEditDigital* first, const TEditDigital* last, int* from, int* to);
inline const QString kAddressRangeText = QStringLiteral("Сетевые номера : от 1 до 200");
QComboBox* PortBox(QWidget* parent, const char* name);
// COM1..COM4 and then the given names (section Ports) not among them; the text stays.
void SetPortNames(QComboBox* box, const QStringList& mapped);
// An editable box whose typed characters pass the dial-character filter
// (ComboBox2KeyPress); Backspace and keys without a character keep working.
// Keys typed while the box has the focus reach the box before its line edit,
// so the filter watches both.
QComboBox* PhoneNumberBox(QWidget* parent, const char* name);
QLabel* BoldLabel(QWidget* parent, const char* name, const QString& text);
// The status text of a dialog ("OK" at first): room for the longest scan
// status on one line; a longer message wraps instead of widening the
// fixed-size dialog past the screen.
QLabel* StatusLabel(QWidget* parent, const char* name);
QPushButton* Button(QWidget* parent, const char* name, const QString& text, const QString& hint = QString());

// The key filter of the phone-number boxes.
class DialKeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// TEditDigital: a one-line edit field for numbers that filters every typed
// character by a kind and, optionally, by a range. Text set by the program or
// pasted is not filtered.
#pragma once

#include <QLineEdit>

enum TDigitalType { deSerial, deDecimal, deHex, deFloat };

class TEditDigital : public QLineEdit {
    Q_OBJECT
public:
    explicit TEditDigital(QWidget* parent = nullptr);

    TDigitalType DigitalType() const { return m_type; }
    void SetDigitalType(TDigitalType type) { m_type = type; }
    bool ControlOfRange() const { return m_controlOfRange; }
    void SetControlOfRange(bool on) { m_controlOfRange = on; }
    double MinValue() const { return m_min; }
    void SetMinValue(double value) { m_min = value; }
    double MaxValue() const { return m_max; }
    void SetMaxValue(double value) { m_max = value; }
    // The separator of the floating-point kind; the system's by default,
    // "," in the viewer's fields.
    QChar DecimalSeparator() const { return m_separator; }
    void SetDecimalSeparator(QChar separator) { m_separator = separator; }

    // The key-press step: the character the field should insert for a typed
    // character c, or a null QChar when the key is dropped. Backspace is '\b'.
    QChar KeyPress(QChar c) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool Allowed(QChar c) const;
    bool InRange(QChar c) const;

    TDigitalType m_type = deSerial;
    bool m_controlOfRange = false;
    double m_min = 0;
    double m_max = 0;
    QChar m_separator;
};

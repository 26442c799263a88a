/*
 * Filters each key typed into a numeric line edit. keyPressEvent sends plain printable keys and
 * backspace to KeyPress. KeyPress maps '.' or ',' to the field's separator for the float kind,
 * then asks Allowed whether the character fits the kind and InRange whether the resulting value
 * stays within the limits. A null result swallows the key, and a mapped character is inserted
 * through a substitute key event. Shortcuts and keys without a character go straight to QLineEdit.
 */
#include "TEditDigital.h"

#include <QKeyEvent>
#include <QLocale>

namespace {
constexpr QChar kBackspace = QChar(8);
}

// The separator is read once from the default locale when the field is built.
TEditDigital::TEditDigital(QWidget* parent) : QLineEdit(parent), m_separator(QLocale().decimalPoint().at(0)) {}

bool TEditDigital::Allowed(QChar c) const
{
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Digits and backspace pass for every kind, so the text can always be shortened.
    if (c == kBackspace || digit)
        return true;
    switch (m_type) {
    case deSerial:
        return false;
    case deDecimal:
        // A minus is accepted only into an empty field: "-5" can be typed, "5-" cannot.
        return c == QLatin1Char('-') && text().isEmpty();
    case deHex:
        return (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    case deFloat:
        // A second separator is refused: with "3,1" and separator ',', another ',' is dropped.
        if (c == m_separator)
            return !text().contains(m_separator);
        return c == QLatin1Char('-');
    }
    return false;
}

bool TEditDigital::InRange(QChar c) const
{
    // Hex values are never range-checked, and a lone "-" or a trailing separator passes because
    // such a partial value cannot parse yet.
    if (!m_controlOfRange || m_type == deHex || c == kBackspace || c == m_separator || c == QLatin1Char('-'))
        return true;
    // The value tested is the whole text with c at its end, wherever the caret stands.
    QString candidate = text() + c;
    candidate.replace(m_separator, QLatin1Char('.'));
    bool ok = false;
    const double value = candidate.toDouble(&ok);
    // With min 1, max 100 and text "10", typing '0' gives 100 and is kept, but a further '0' gives
    // 1000 and is dropped.
    return ok && value >= m_min && value <= m_max;
}

QChar TEditDigital::KeyPress(QChar c) const
{
    if (m_type == deFloat && (c == QLatin1Char('.') || c == QLatin1Char(',')))
        c = m_separator;
    return Allowed(c) && InRange(c) ? c : QChar();
}

void TEditDigital::keyPressEvent(QKeyEvent* event)
{
    // Shortcuts (copy, paste, undo) and keys without a character (arrows,
    // Delete) keep the ordinary behaviour.
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    // Control characters below 32 other than backspace, and 127, are not filtered.
    if (command || typed.size() != 1 || (typed[0].unicode() < 32 && typed[0] != kBackspace) ||
        typed[0].unicode() == 127) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QChar c = KeyPress(typed[0]);
    if (c.isNull()) {
        // Accepting the event keeps the dropped key from reaching the parent widget.
        event->accept();
        return;
    }
    if (c == typed[0]) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The rebuilt event carries the mapped separator, so QLineEdit inserts it instead of the typed
    // '.' or ','.
    QKeyEvent replaced(event->type(), event->key(), event->modifiers(), QString(c));
    QLineEdit::keyPressEvent(&replaced);
}

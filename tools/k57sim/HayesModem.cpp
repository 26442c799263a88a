/*
 * Type echoes each byte and collects a line up to CR for Command. Command answers OK, or for a
 * dial matches the number against the configured list and schedules FinishDial. FinishDial later
 * reports CONNECT or NO CARRIER and sets m_connected. DropCarrier and HangUp return the modem to
 * command mode.
 */
#include "HayesModem.h"

namespace k57sim {
namespace {

// Digits and the tone keys; dial modifiers (pauses, waits) do not change the number.
QByteArray DialedDigits(const QByteArray& text)
{
    QByteArray digits;
    for (const char c : text)
        if ((c >= '0' && c <= '9') || c == '*' || c == '#')
            digits.append(c);
    return digits;
}

}  // namespace

HayesModem::HayesModem(ModemConfig config) : m_config(std::move(config)) {}

HayesModem::CommandOutput HayesModem::Type(const QByteArray& bytes, Clock::time_point now)
{
    CommandOutput out;
    for (const char c : bytes) {
        // Once a dial is pending or the line is connected, the rest of this chunk is neither
        // echoed nor kept.
        if (m_connected || m_dialDue)
            break;
        out.echo.append(c);
        if (c == '\n')
            continue;
        if (c != '\r') {
            // Lines are capped at 256 characters; extra characters are still echoed but not kept.
            if (m_line.size() < 256)
                m_line.append(c);
            continue;
        }
        const QByteArray line = m_line;
        m_line.clear();
        out.lines.push_back(line + '\r');
        if (const auto result = Command(line, now))
            out.results.push_back(*result);
    }
    return out;
}

std::optional<QByteArray> HayesModem::Command(const QByteArray& line, Clock::time_point now)
{
    const QByteArray text = line.trimmed().toUpper();
    if (!text.startsWith("AT"))
        return std::nullopt;  // a modem ignores lines that are not commands
    const QByteArray rest = text.mid(2).trimmed();
    if (!rest.startsWith('D'))
        return QByteArray("OK");
    QByteArray number = rest.mid(1).trimmed();
    // Drops the tone or pulse selector, so ATDT123 and ATD123 dial the same digits.
    if (number.startsWith('T') || number.startsWith('P'))
        number = number.mid(1);
    const QByteArray wanted = DialedDigits(number);
    m_dialAnswers = false;
    for (const QString& listed : m_config.numbers)
        if (!wanted.isEmpty() && DialedDigits(listed.toLatin1()) == wanted)
            m_dialAnswers = true;
    m_dialDue = now + std::chrono::milliseconds(m_config.connectDelayMs);
    return std::nullopt;
}

std::optional<QByteArray> HayesModem::FinishDial(Clock::time_point now)
{
    if (!m_dialDue || now < *m_dialDue)
        return std::nullopt;
    m_dialDue.reset();
    m_connected = m_dialAnswers;
    return m_connected ? "CONNECT " + QByteArray::number(m_config.connectSpeed) : QByteArray("NO CARRIER");
}

std::optional<QByteArray> HayesModem::DropCarrier()
{
    if (!m_connected)
        return std::nullopt;
    m_connected = false;
    return QByteArray("NO CARRIER");
}

void HayesModem::HangUp()
{
    m_connected = false;
    m_dialDue.reset();
    m_line.clear();
}

}  // namespace k57sim

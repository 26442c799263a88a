// A Hayes modem in front of the meter line. In command mode it echoes what the
// computer types and answers each AT line; a dial to a listed number connects
// after a delay, and from then on bytes pass both ways unchanged.
#pragma once

#include "Scenario.h"

#include <QByteArray>
#include <chrono>
#include <optional>
#include <vector>

namespace k57sim {

class HayesModem {
public:
    using Clock = std::chrono::steady_clock;

    explicit HayesModem(ModemConfig config);

    bool Connected() const { return m_connected; }

    struct CommandOutput {
        QByteArray echo;                  // the typed characters, as a modem echoes them
        std::vector<QByteArray> lines;    // command lines completed by CR
        std::vector<QByteArray> results;  // result texts, to be framed by Result()
    };
    // Command mode only; while a dial is under way input is ignored.
    CommandOutput Type(const QByteArray& bytes, Clock::time_point now);

    std::optional<Clock::time_point> DialDue() const { return m_dialDue; }
    // The dial's result once its delay has passed ("CONNECT <speed>" or "NO CARRIER").
    std::optional<QByteArray> FinishDial(Clock::time_point now);
    // Back to command mode; the result text, or nothing when no carrier was up.
    std::optional<QByteArray> DropCarrier();
    // The computer dropped DTR (closed its port): a dial under way is given up,
    // a connection ends, and nothing is said to a computer no longer listening.
    void HangUp();

    static QByteArray Result(const QByteArray& text) { return "\r\n" + text + "\r\n"; }

private:
    std::optional<QByteArray> Command(const QByteArray& line, Clock::time_point now);

    ModemConfig m_config;
    QByteArray m_line;
    bool m_connected = false;
    std::optional<Clock::time_point> m_dialDue;
    bool m_dialAnswers = false;
};

}  // namespace k57sim

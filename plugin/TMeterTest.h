// TMeterTest: the meter test's step machine, without widgets. Checks the
// password, then reads version, state, type code, clock and running time one
// request after the other and records them in the meter's section of
// Device_1.ini. Runs on the host's link through its own TK57Net.
#pragma once

#include "TK57Net.h"

#include <QObject>
#include <QString>

#include <optional>

class TIniFile;
class TUserQuestions;

class TMeterTest : public QObject {
    Q_OBJECT
public:
    explicit TMeterTest(TUserQuestions& questions, QObject* parent = nullptr);

    // Sets the link up for the test (password, reply, repetition and error
    // handlers, repetition on, 2700 ms time-out) and sends the password. A
    // line fault (OnError) ends the test at once, not passed. The link, the
    // file and the questions must outlive the test.
    void Start(TVgNetCommunication* link, TIniFile* ini, const QString& section, uint32_t password);
    // Stops a running test for good: its handlers leave the link and the
    // request in transit is stopped, so no late reply drives it. Emits nothing.
    void Abort();
    bool Running() const { return m_running; }

    static constexpr int kTimeOutMs = 2700;

signals:
    void StateChanged(const QString& text);
    void RepetitionCounted(int count);
    // Passed: every value was read and recorded.
    void Finished(bool passed);

private:
    void Reply(uint8_t* Buf, int Size);
    void Repeated(int Namber);
    void LineError(int Namber);
    void Step(uint8_t* Buf, int Size);
    void Next(int step, const QString& state);
    void Finish(bool passed);
    void DetachFromLink();

    TUserQuestions& m_questions;
    TK57Net m_net;
    TVgNetCommunication* m_link = nullptr;
    std::optional<LinkLease> m_lease;  // receiver, repetition and error while the test runs
    TIniFile* m_ini = nullptr;
    QString m_section;
    int m_step = 0;
    bool m_running = false;
    double m_version = 0;
    uint32_t m_clock = 0;
};

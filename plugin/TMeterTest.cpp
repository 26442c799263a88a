/*
 * Drives the meter test as a chain of replies. Start leases the link's reply, repetition and error
 * events and calls Reply with no data to run step 0. Each reply then runs Step for the current
 * m_step, which records what came and, through Next, moves on and sends the next request. Finish,
 * Abort and LineError clear m_running and give the link's events back, so late callbacks do
 * nothing. A settings-file error thrown while writing ends the test as not passed.
 */
#include "TMeterTest.h"

#include "ArchiveTime.h"
#include "Cp1251.h"
#include "LineErrorText.h"
#include "MeterType.h"
#include "RecordDecoding.h"
#include "TIniFile.h"
#include "UserQuestions.h"

namespace {
const QString kErrorCaption = QStringLiteral("Ошибка !");
}

TMeterTest::TMeterTest(TUserQuestions& questions, QObject* parent) : QObject(parent), m_questions(questions) {}

void TMeterTest::Start(TVgNetCommunication* link, TIniFile* ini, const QString& section, uint32_t password)
{
    m_link = link;
    m_ini = ini;
    m_section = section;
    m_net.SetLink(link);
    // SendPassword in step 0 reads the password from the link, so it must be set first.
    link->SetPassword(password);
    m_lease.emplace(*link)
        .Set(link->OnReceiver, {this, &TMeterTest::Reply})
        .Set(link->OnRepetition, {this, &TMeterTest::Repeated})
        .Set(link->OnError, {this, &TMeterTest::LineError});
    link->SetRepetition(true);
    link->SetTimeOut(kTimeOutMs);
    // A stop flag someone left set would swallow the password request.
    link->ToStop(false);
    // Reply returns while m_running is false, so it is set before the call; step 0 does not read
    // the buffer, which lets it be null.
    m_running = true;
    m_step = 0;
    Reply(nullptr, 0);
}

void TMeterTest::Abort()
{
    // After Finish this returns at once, so a dialog may call Abort on every close.
    if (!m_running)
        return;
    m_running = false;
    DetachFromLink();
    m_link->Abandon();
}

void TMeterTest::DetachFromLink()
{
    // The layer's own password lease, if one is held, is dropped before the test's lease.
    m_net.CancelPending();
    m_lease.reset();
}

void TMeterTest::Repeated(int Namber) { emit RepetitionCounted(Namber); }

// Nothing more can come on a line that failed: the test ends, not passed, and
// the values it has not read stay unrecorded.
void TMeterTest::LineError(int)
{
    if (!m_running)
        return;
    const QString text = LineErrorText(*m_link);
    DetachFromLink();
    emit StateChanged(text);
    Finish(false);
}

void TMeterTest::Reply(uint8_t* Buf, int Size)
{
    if (!m_running)
        return;
    try {
        Step(Buf, Size);
    } catch (const TIniError& e) {
        // Nothing is in transit: the test ends here instead of reporting values it could not keep.
        m_questions.ShowMessage(QString::fromUtf8(e.what()), kErrorCaption);
        Finish(false);
    }
}

void TMeterTest::Next(int step, const QString& state)
{
    // The step is set before the request goes out, so its reply runs the new case.
    m_step = step;
    emit StateChanged(state);
}

void TMeterTest::Finish(bool passed)
{
    // Cleared before the signal, so an Abort from a handler of Finished does nothing.
    m_running = false;
    DetachFromLink();
    emit Finished(passed);
}

void TMeterTest::Step(uint8_t* Buf, int Size)
{
    switch (m_step) {
    case 0:
        Next(1, QStringLiteral("Проверка пароля"));
        // Sending the password directly starts the layer's interval, so the parameter requests
        // that follow within it go out without another password exchange.
        m_net.SendPassword();
        return;
    case 1:
        // A first body byte of 0xFF means the password was taken; either way the outcome is
        // recorded as Passworted.
        if (TK57Net::Body(Buf)[0] != 0xFF) {
            m_ini->WriteBool(m_section, "Passworted", false);
            m_questions.ShowMessage(QStringLiteral("Пароль не принят"), kErrorCaption);
            Finish(false);
            return;
        }
        m_ini->WriteBool(m_section, "Passworted", true);
        Next(2, QStringLiteral("Версия прибора"));
        m_net.SetParameter(1);
        m_net.RequestParameter();
        return;
    case 2:
        m_version = K57::VersionFromText(TK57Net::BodyText(Buf, Size));
        m_ini->WriteFloat(m_section, "Version", m_version);
        Next(3, QStringLiteral("Состояние прибора"));
        m_net.RequestState();
        return;
    case 3:
        m_ini->WriteString(m_section, "Status", Cp1251::Decode(TK57Net::BodyText(Buf, Size)));
        Next(4, QStringLiteral("Тип прибора"));
        m_net.SetParameter(6);
        m_net.RequestParameterText();
        return;
    case 4: {
        const std::optional<int> known = K57::TypeFromText(TK57Net::BodyText(Buf, Size), m_version);
        if (!known) {
            m_questions.ShowMessage(QStringLiteral("Не известный тип прибора"), kErrorCaption);
            if (!m_running)  // aborted while the message was up
                return;
        }
        // An unknown type still goes on as type 0, and its settings are written.
        const int type = known.value_or(0);
        const K57::TypeSettings s = K57::SettingsOfType(type);
        m_ini->WriteInteger(m_section, "Type", type);
        m_ini->WriteInteger(m_section, "DeviceType", s.DeviceType);
        m_ini->WriteInteger(m_section, "Channel", s.Channel);
        // Each test writes "0" to FirstDevice and SecondDevice.
        m_ini->WriteString(m_section, "FirstDevice", "0");
        m_ini->WriteString(m_section, "SecondDevice", "0");
        m_ini->WriteInteger(m_section, "SystemOfMeasurement", s.SystemOfMeasurement);
        m_ini->WriteInteger(m_section, "MorV", s.MorV);
        m_ini->WriteInteger(m_section, "ReportType", s.ReportType);
        Next(5, QStringLiteral("Приборное время"));
        m_net.SetParameter(5);
        m_net.RequestParameter();
        return;
    }
    case 5: {
        m_clock = K57::BodyU32(TK57Net::Body(Buf));
        // A clock outside the codec's years has no text.
        const auto moment = Oldk57::DecodeTime(m_clock);
        m_ini->WriteString(m_section, "DeviceTime", moment ? Oldk57::TimeDateText(*moment) : QString());
        Next(6, QStringLiteral("Время работы прибора"));
        m_net.SetParameter(6);
        m_net.RequestParameter();
        return;
    }
    case 6: {
        const uint32_t value = K57::BodyU32(TK57Net::Body(Buf));
        // From 1.75 the meter gives the moment its count began.
        uint32_t s = value;
        // Example: clock 1000000 and start 900000 give s = 100000, stored as 1 day, 3 h, 46 min,
        // 40 s; a start after the clock gives 0.
        if (m_version >= 1.75)
            s = value > m_clock ? 0 : m_clock - value;
        m_ini->WriteInteger(m_section, "WorkTimeDays", int(s / 86400));
        m_ini->WriteInteger(m_section, "WorkTimeHours", int(s / 3600 % 24));
        m_ini->WriteInteger(m_section, "WorkTimeMinuts", int(s / 60 % 60));
        m_ini->WriteInteger(m_section, "WorkTimeSeconds", int(s % 60));
        Finish(true);
        return;
    }
    }
}

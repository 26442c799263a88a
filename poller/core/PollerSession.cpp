#include "PollerSession.h"

#include "AutoModemConnection.h"
#include "ModemDialer.h"

#include <QEventLoop>
#include <QTimer>

PollerSession::PollerSession(const QString& programFolder, PollerFrontEnd& frontEnd, PollerQuestions& questions,
                             Dialling dialling)
    : m_settings(programFolder), m_poller(m_settings, frontEnd, questions)
{
    m_withoutWindows = dialling == Dialling::Automatic;
    if (m_withoutWindows) {
        m_ownDialer = std::make_unique<ModemDialer>(m_poller.Link(), m_settings.Settings());
        m_autoModem = std::make_unique<AutoModemConnection>(*m_ownDialer);
        UseModem(*m_autoModem, *m_ownDialer);
    }
    connect(&m_poller, &TNetPoller::lineFreed, this, &PollerSession::LineFreed);
}

// The dialer and the modem go before the poller whose link they use.
PollerSession::~PollerSession() = default;

void PollerSession::UseModem(ModemConnection& modem, ModemDialer& dialer)
{
    m_poller.SetModem(modem);
    m_dialer = &dialer;
}

bool PollerSession::Open()
{
    if (!m_settings.Open())
        return false;
    return m_poller.BuildTree();
}

bool PollerSession::Apply()
{
    if (m_dialer) {
        m_dialer->ModemString = m_settings.ModemString();
        m_dialer->AttachEvents();
    }
    // The window shows the repetitions to a person who aborts; without one the poll gives up itself.
    if (m_withoutWindows)
        m_poller.SetNoReplyLimit(m_settings.NoReplyLimit());
    return m_poller.ApplySettings() && m_poller.BuildTree();
}

bool PollerSession::Start()
{
    Open();
    return Apply();
}

void PollerSession::Reload()
{
    if (m_stopping)
        return;
    m_reloadPending = true;
    if (m_poller.LineFree())
        LineFreed();
}

void PollerSession::Stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_reloadPending = false;
    m_poller.StopSchedule();
    // Called between two replies: a meter test or a run stops there and
    // frees the line, its appended batches whole; a run that starts after a
    // test given up this way ends as it starts. Outside the plug-in's calls
    // nothing holds the line (a port that did not open keeps it until the
    // give-up timer): it is freed at once.
    if (!m_poller.LineFree())
        m_poller.GiveUp();
    if (!m_poller.InPollNode())
        FinishStop();
}

void PollerSession::LineFreed()
{
    if (m_stopping) {
        FinishStop();
        return;
    }
    if (!m_reloadPending)
        return;
    m_reloadPending = false;
    m_settings.Open();
    emit reloaded(Apply());
}

void PollerSession::FinishStop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_poller.Stop();
    emit stopped();
}

void PollerSession::PublishBeforeExit(int limitMs)
{
    m_poller.PublishFinishedPoll();
    Publisher& publisher = m_poller.Publishing();
    const auto sent = [&] { return publisher.Queued() == 0 && publisher.CommandsRunning() == 0; };
    if (sent())
        return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (sent())
            loop.quit();
    };
    connect(&publisher, &Publisher::queueDrained, &loop, check);
    connect(&publisher, &Publisher::commandFinished, &loop, check);
    limit.start(limitMs);
    loop.exec();
}

// The poller without its windows: the shared link and the line flag
// NetAccess, the meter tree with its records and schedule array, the plug-in
// libraries, the polling run and its four timers. It keeps all of them: the
// session (PollerSession) and the scans reach them through the operations
// and events below.
#pragma once

#include "MeterEntry.h"
#include "MeterRecord.h"
#include "MeterState.h"
#include "PluginLibraries.h"
#include "Publisher.h"
#include "SDeviceTimer.h"
#include "TVgNetCommunication.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ModemConnection;
class PollHealth;
class ScheduleLock;
class PollerFrontEnd;
class PollerQuestions;
class PollerSettings;
struct FoundMeter;

// Node image (0..5) and its role in the node's data.
constexpr int kImageRole = kTreeInfoRole + 1;
int NodeImage(const QTreeWidgetItem* node);

// What the "Настройка" dialog shows and, confirmed, writes.
struct SetupValues {
    bool Auto = false;
    bool StepHour = true;
    bool StepDay = false;
    bool AutoClose = true;
    QString Hour = QStringLiteral("1");
    QString DayHour = QStringLiteral("8");
    bool HourLog = false;
};

// Items of the tree's context menu offered for a node.
struct MenuItems {
    bool Delete = false;   // N1 "Удалить"
    bool Setup = false;    // N2 "Настройка"
    bool Update = false;   // N3 "Обновить базы"
    bool Popup = false;    // anything but the root
};

class TNetPoller : public QObject {
    Q_OBJECT
public:
    TNetPoller(PollerSettings& settings, PollerFrontEnd& frontEnd, PollerQuestions& questions,
               ModemConnection& modem);
    // The modem connection is set (SetModem) before the first poll.
    TNetPoller(PollerSettings& settings, PollerFrontEnd& frontEnd, PollerQuestions& questions);
    ~TNetPoller() override;

    // The local time the schedule tick reads; tests set their own.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

    // The link every poll, scan and dial goes through.
    TVgNetCommunication& Link() { return m_link; }
    const TVgNetCommunication& Link() const { return m_link; }
    // 1 while the line is free; the plug-in writes 1 through the pointer its
    // calls get when its test or run ends.
    uint8_t NetAccess() const { return m_netAccess; }
    // Free and no plug-in call of a poll's start under way.
    bool LineFree() const { return m_netAccess == 1 && !m_inPollNode; }
    // Inside the plug-in's calls of a poll's start: the line may read free
    // there while the run is not over.
    bool InPollNode() const { return m_inPollNode; }
    int NetMasterAddress() const { return m_netMasterAddress; }
    const std::vector<SDeviceTimer>& DeviceTimers() const { return m_deviceTimers; }
    PluginLibraries& Libraries() { return m_libraries; }

    // The four timers: TimerNetAccess (500 ms, one shot: frees the line),
    // TimerSetTask (30 s: the schedule tick), TimerWorkTask (10 s: starts the
    // first pending poll), TimerOut (1 h, one shot: gives up on a poll).
    enum class PollTimer { NetAccess, SetTask, WorkTask, Out };
    const QTimer& Timer(PollTimer which) const;
    // A running timer starts again with the new interval.
    void SetInterval(PollTimer which, int ms);

    // The showing of the main window, its part without windows: the settings
    // the link takes. False (reported) when "Delay" is not a number.
    bool ApplySettings();
    // Rebuilds the tree, records and schedule from the register; false when a
    // configuration error stopped it (reported). While a plug-in run holds a
    // node the rebuild waits until the line is free.
    bool BuildTree();
    bool RebuildPending() const { return m_rebuildPending; }
    // Whose archive files a build makes (memory image zeroed, missing tables
    // created) and repairs: every meter's (the window); one meter's, found by
    // its "Devises" key or serial (--poll: other processes may be polling the
    // others, and a zeroed image would wipe the one their run is using); or
    // none (the daemon, whose --poll children make their own meter's; its
    // first build, before any child runs, still repairs every table).
    enum class ArchiveScope { AllMeters, OneMeter, NoMeter };
    void SetArchiveScope(ArchiveScope scope, const QString& serial = {});

    QTreeWidgetItem* Root() const { return m_root.get(); }
    QTreeWidgetItem* NodeAt(int index) const;
    int NodeIndex(const QTreeWidgetItem* node) const;
    // Position of the meter with this "Devises" key or record serial; -1 if none.
    int IndexOfSerial(const QString& serial) const;
    // Why the last build refused the entry at this position (a value it cannot
    // work with); empty for an entry it took.
    QString Refusal(int index) const;

    enum class PollStart { NoRecord, NoPlugin, LineBusy, PortFailed, ModemCancelled, Started };
    PollStart PollNode(QTreeWidgetItem* node, bool interactive);
    // "Обновить базы": interactive is true when the user asked from the window.
    PollStart N3Click(QTreeWidgetItem* node, bool interactive);
    void TimerWorkTaskTimer();
    void TimerOutTimer();
    void TimerNetAccessTimer();
    void TimerSetTaskTimer();

    // No scheduled poll is raised (TimerSetTask) or started (TimerWorkTask)
    // until the next tree build.
    void StopSchedule();
    // Pending polls wait (TimerWorkTask) until ResumePollStarts or the next build.
    void StopPollStarts();
    void ResumePollStarts();
    // The meter at this position is polled when the line is next free.
    void RequestPoll(int index);
    // The request of the meter at this position is taken (its poll starts elsewhere).
    void ClearRequest(int index);
    // The line is freed after TimerNetAccess's delay (a scan that ends).
    void FreeLineLater();
    // Gives up the poll in progress: the link is closed and the plug-in told
    // to end its test or run; a run the poll starts after a given-up test is
    // ended as it starts. What the run appended stays.
    void GiveUp();
    // Ends polling for good: the line is free, the link closed, the timers
    // stopped and the last poll's rows published.
    void Stop();

    MenuItems MenuFor(const QTreeWidgetItem* node) const;
    SetupValues ReadSetup(const QTreeWidgetItem* node) const;
    void WriteSetup(const QTreeWidgetItem* node, const SetupValues& values);
    // Deletes the node's meter from the register (the tree is rebuilt by the caller).
    void DeleteMeter(const QTreeWidgetItem* node);
    // A new register: section "Devises" and the sections of the meters the
    // last build listed are erased; the archive files stay.
    void EraseRegister();
    // A meter a scan found; false (reported) when its plug-in cannot be loaded.
    bool AddMeter(const FoundMeter& meter);
    // The closing of the main window, its part without windows.
    void WriteBack();

    // The plug-in library of a type number ("1": VgDevice_1).
    QString PluginFile(const QString& type) const;
    // The modem connection the polling run dials through.
    void SetModem(ModemConnection& modem) { m_modem = &modem; }

    // The text of a failed port opening, for a caller that wants more than the status.
    QString LastPortError() const { return m_portError; }
    PollerSettings& Settings() const { return m_settings; }
    // The line fault that ended the last poll (a port that did not open, a
    // connection refused or lost, a vanished device); empty when none did.
    QString LineFault() const { return m_lineFault; }
    // Makes this process the one that polls the program folder on a schedule
    // (ScheduleLock). False when another process holds it: this one's
    // schedule raises no polls (manual polls still run) until that process
    // has ended, and the status says why.
    bool OwnSchedule();
    // OwnSchedule failed because another process holds the folder's schedule.
    bool ScheduleHeldElsewhere() const;
    // Set by the daemon, which retries a meter after a line fault itself: an
    // automatic poll whose port does not open frees the line at once, and the
    // watchdog gives up on a hung poll without switching the meter's "Auto"
    // off. The window keeps both seed behaviours (the line waits for the
    // watchdog, which then turns "Auto" off).
    void SetRetriesLineFaults(bool retries) { m_retriesLineFaults = retries; }
    // Without windows nobody sees the repetitions and aborts: a run whose
    // meter gave no reply to this many repetitions in a row is given up as a
    // line fault ("NoReplyLimit"); 0 repeats until the watchdog.
    void SetNoReplyLimit(int repetitions) { m_noReplyLimit = repetitions; }
    // Set by the daemon, whose polls run as processes of their own: each
    // TimerWorkTask tick calls this instead of starting the first pending
    // request here.
    void SetPollStarter(std::function<void()> starter) { m_pollStarter = std::move(starter); }

    // Publishes the rows the last poll appended once its run has ended (the
    // line is free); false while it runs or when there is nothing to publish.
    // Called when the line is freed; a caller that is about to end calls it itself.
    bool PublishFinishedPoll();
    Publisher& Publishing() { return *m_publisher; }

signals:
    // A poll of this meter begins (manual or scheduled), before its port opens.
    void pollStarted(const QString& serial);
    // A poll of this meter met a line fault: its port did not open, its modem
    // did not connect, or its line failed during the test or the run.
    void lineFault(const QString& serial, const QString& why);
    // The line a poll held is free again: its run ended (the plug-in wrote
    // NetAccess 1), it was given up or stopped, or TimerNetAccess freed it.
    void lineFreed();
    // A scheduled dial did not connect: pending polls wait (TimerWorkTask
    // stopped), as in the window until its tree is rebuilt.
    void pollStartsHalted();

private:
    friend struct TNetPollerProbe;  // tests: the plug-in's side of the line flag

    void LineFailed(const QString& why);
    void SilentRepetition(int inRow);
    // The poll takes the line; the plug-in frees it.
    void HoldLine();
    // Emits lineFreed once the line a poll held reads free outside the plug-in's calls.
    void CheckLine();
    // The plug-in's UpDateClose for the meter being polled.
    void ClosePluginRun();
    template <class Self>
    static auto& TimerOf(Self& self, PollTimer which);
    // Keeps the fault of the meter being polled and tells whoever listens.
    void ReportLineFault(const QString& why, PollResult kind = PollResult::LineFault);
    PollStart ModemConnectionStep(int index, QTreeWidgetItem* node, bool automatic, bool interactive);
    QTreeWidgetItem* AddMeterNode(int number, int connectType);
    // The parts of a tree build: an empty tree for the register's keys; an
    // entry taken (its plug-in loaded) or shown refused; the record's fields;
    // the meter's archive files within the scope; its schedule entry.
    struct AcceptedEntry {
        MeterEntry entry;
        int number = 0;  // the "Devises" key
    };
    void ClearTree();
    std::optional<AcceptedEntry> Accept(const QString& key);
    MeterRecord::Fields RecordFields(const MeterEntry& entry);
    bool MakeArchiveFiles(const QString& key, const QString& folder, const QString& serial);
    void ScheduleMeter(SDeviceTimer& e, QTreeWidgetItem* node, const MeterRecord::Fields& f,
                       const std::map<QString, QDateTime>& lastScheduled);
    // Lines for the log (repairs made).
    static void Note(const QStringList& lines);
    // A register entry the poller cannot work with: shown refused, with its reason, and never polled.
    void Refuse(const QString& key, const QString& why);
    void SetImage(QTreeWidgetItem* node, int image);
    bool PluginHoldsNode();

    PollerSettings& m_settings;
    PollerFrontEnd& m_frontEnd;
    TVgNetCommunication m_link;
    uint8_t m_netAccess = 1;
    int m_netMasterAddress = 240;
    QTimer m_timerNetAccess;
    QTimer m_timerSetTask;
    QTimer m_timerWorkTask;
    QTimer m_timerOut;
    std::vector<SDeviceTimer> m_deviceTimers;
    PluginLibraries m_libraries;
    bool m_retriesLineFaults = false;
    int m_noReplyLimit = 0;
    std::function<void()> m_pollStarter;
    PollerQuestions& m_questions;
    ModemConnection* m_modem = nullptr;

    std::unique_ptr<QTreeWidgetItem> m_root;
    std::vector<std::unique_ptr<MeterRecord>> m_records;
    QStringList m_keys;  // the "Devises" keys of the last build
    std::map<QString, QString> m_refusals;  // key: why, of the last build
    std::set<QString> m_refusalsSaid;       // key and reason already reported
    int m_currentIndex = -1;
    bool m_pluginCalled = false;  // the plug-in got a node and the line is not free yet
    bool m_inPollNode = false;
    bool m_rebuildPending = false;
    bool m_lineHeld = false;   // a poll took the line and lineFreed has not come yet
    bool m_givingUp = false;   // GiveUp during this poll's start: its run ends as it starts
    bool m_stopped = false;    // Stop: polling has ended for good
    // Runs while the plug-in holds the line: the flag is its only word that a run ended.
    QTimer m_lineWatch;
    struct PollToPublish {
        QString serial;
        QString archiveFolder;
    };
    std::unique_ptr<Publisher> m_publisher;
    std::unique_ptr<PollHealth> m_health;  // each poll's outcome in the meter's state file
    std::optional<PollToPublish> m_toPublish;
    QString m_portError;
    QString m_lineFault;
    std::unique_ptr<ScheduleLock> m_scheduleLock;  // set by OwnSchedule
    bool m_archivesRepaired = false;
    ArchiveScope m_archiveScope = ArchiveScope::AllMeters;
    QString m_archiveMeter;  // of ArchiveScope::OneMeter
    QString m_polledSerial;  // of the poll in progress or the last one
};

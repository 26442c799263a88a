/*
 * Builds a tree of meter nodes from the register's Devises keys, with a MeterRecord, a loaded
 * plug-in and an SDeviceTimer for each, and polls one node at a time on a shared line. NetAccess
 * is the line's state: a poll sets it to 0 and passes its address to the plug-in's TestDevice and
 * UpDateBaza, and the line counts as free when it reads non-zero again, or when TimerNetAccess
 * sets it. TimerSetTask ticks the schedule, TimerWorkTask starts the first requested meter, and
 * TimerOut gives up a poll that still holds the line an hour later. The rows a run appends are
 * marked before UpDateBaza and published once the line is free.
 */
#include "TNetPoller.h"

#include "ArchiveFiles.h"
#include "DbfError.h"
#include "DefaultPassword.h"
#include "ModemConnection.h"
#include "NetRegister.h"
#include "MeterNode.h"
#include "PollSchedule.h"
#include "PollerFrontEnd.h"
#include "PollerSettings.h"
#include "SecretFiles.h"
#include "SerialText.h"
#include "ScheduleLock.h"
#include "ArchiveRepair.h"
#include "TIniFile.h"
#include "VgDeviceApi.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTreeWidgetItem>

namespace {

// What a person can act on when a meter's archive files cannot be made.
QString ArchiveFolderMessage(const QString& folder, const QString& serial, const QString& settingsFile)
{
    // A missing folder and a folder that cannot be written get different advice.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("Папка архивов %1 не найдена.\nСоздайте ее или укажите другую папку (PathBaza в "
                              "разделе Adjustments Main файла %2).")
            .arg(QDir::toNativeSeparators(folder), settingsFile);
    return QStringLiteral("Не удалось создать архив прибора №%1 в папке %2.\nПроверьте, что папка доступна для записи "
                          "и на диске есть место.")
        .arg(serial, QDir::toNativeSeparators(folder));
}

const QString kRoot = QStringLiteral("Сеть");

// Adapts the front end's TreeEnable to the plain function-and-data pair a MeterRecord keeps in
// OnTreeEnable; data must be the PollerFrontEnd given there.
void TreeEnableThunk(void* data, bool enable) { static_cast<PollerFrontEnd*>(data)->TreeEnable(enable); }

// Only ASCII digits pass: "12" is accepted, while "", "-1", " 1" and "1a" are refused.
bool IsDecimalText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

}  // namespace

// The image lives in column 0 under kImageRole; a null node gives -1.
int NodeImage(const QTreeWidgetItem* node) { return node ? node->data(0, kImageRole).toInt() : -1; }

TNetPoller::TNetPoller(PollerSettings& settings, PollerFrontEnd& frontEnd, PollerQuestions& questions,
                       ModemConnection& modem)
    : TNetPoller(settings, frontEnd, questions)
{
    // The three-argument constructor leaves m_modem unset, and ModemConnectionStep and
    // TimerWorkTaskTimer dereference it, so it has to be set before the first scheduled tick that
    // finds a request.
    m_modem = &modem;
}

TNetPoller::TNetPoller(PollerSettings& settings, PollerFrontEnd& frontEnd, PollerQuestions& questions)
    : m_settings(settings), m_frontEnd(frontEnd), m_questions(questions)
{
    // The link's design values; "Delay" is replaced at every showing.
    VgNetCommunication1.SetNetMasterAddress(240);
    VgNetCommunication1.SetNetSlaveAddress(7);
    VgNetCommunication1.SetRepetition(false);
    VgNetCommunication1.SetPassword(DefaultPassword(settings.ProgramFolder()));
    VgNetCommunication1.SetTimeOut(1000);
    VgNetCommunication1.SetDelay(30);
    VgNetCommunication1.SetSettingsFile(settings.Settings().FileName());
    WarnAboutReadableSecrets({settings.Settings().FileName(), settings.Register().FileName(), settings.Device1().FileName()});

    TimerNetAccess.setInterval(500);
    TimerNetAccess.setSingleShot(true);
    TimerSetTask.setInterval(30000);
    TimerWorkTask.setInterval(10000);
    TimerOut.setInterval(3600000);
    TimerOut.setSingleShot(true);
    connect(&TimerNetAccess, &QTimer::timeout, this, &TNetPoller::TimerNetAccessTimer);
    connect(&TimerSetTask, &QTimer::timeout, this, &TNetPoller::TimerSetTaskTimer);
    connect(&TimerWorkTask, &QTimer::timeout, this, &TNetPoller::TimerWorkTaskTimer);
    connect(&TimerOut, &QTimer::timeout, this, &TNetPoller::TimerOutTimer);

    // Link failures are filtered in LineFailed, so only a poll's own failures become a lineFault.
    connect(&VgNetCommunication1, &TVgNetCommunication::lineFailed, this, &TNetPoller::LineFailed);

    // A BuildTree made while the plug-in holds a node is retried every 100 ms until the node is
    // released.
    m_rebuildWatch.setInterval(100);
    connect(&m_rebuildWatch, &QTimer::timeout, this, [this] {
        if (PluginHoldsNode())
            return;
        m_rebuildWatch.stop();
        BuildTree();
    });

    m_publisher = std::make_unique<Publisher>(m_settings.ProgramFolder());
    m_publishWatch.setInterval(100);
    // The watch stops once the pending poll is handed to the publisher, or when nothing is
    // pending; it keeps ticking while the line is still held.
    connect(&m_publishWatch, &QTimer::timeout, this, [this] {
        if (PublishFinishedPoll() || !m_toPublish)
            m_publishWatch.stop();
    });
}

// The tree goes before the link: a plug-in reading nothing more after this.
TNetPoller::~TNetPoller() = default;

// NetMasterAddress is updated even when Delay then fails; a PollerConfigError from reading or
// setting Delay is shown and gives false.
bool TNetPoller::ApplySettings()
{
    NetMasterAddress = m_settings.NetMasterAddress();
    try {
        VgNetCommunication1.SetDelay(m_settings.Delay());
    } catch (const PollerConfigError& e) {
        m_questions.ShowMessage(QString::fromStdString(e.what()), QStringLiteral("Ошибка"));
        return false;
    }
    return true;
}

// m_inPollNode covers the plug-in calls themselves; after they return, m_pluginCalled stays true
// until NetAccess first reads non-zero. For example, an UpDateBaza that returns with NetAccess
// still 0 keeps the node held until the line is freed.
bool TNetPoller::PluginHoldsNode()
{
    // Between TestDevice and UpDateBaza the line may read free, yet the node is still in use.
    if (m_inPollNode)
        return true;
    if (NetAccess)
        m_pluginCalled = false;
    return m_pluginCalled;
}

QString TNetPoller::PluginFile(const QString& type) const
{
    return PluginLibraryPath(m_settings.PathLib, type);
}

void TNetPoller::SetImage(QTreeWidgetItem* node, int image) { node->setData(0, kImageRole, image); }

// Shows the error, refreshes the view with the tree built so far, and returns false so that
// BuildTree can return its result directly.
bool TNetPoller::ConfigError(const QString& key, const QString& what)
{
    m_questions.ShowMessage(QStringLiteral("Ошибка конфигурации прибора %1: %2").arg(key, what),
                            QStringLiteral("Ошибка"));
    m_frontEnd.TreeChanged(m_root.get());
    return false;
}

QTreeWidgetItem* TNetPoller::AddMeterNode(int number, int connectType)
{
    auto* node = new QTreeWidgetItem(m_root.get(), QStringList{MeterNodeText(number, m_settings.Device1())});
    // A ConnectType 2 meter starts with image 3, any other with image 2.
    SetImage(node, connectType == 2 ? 3 : 2);
    return node;
}

// Each key of Devises adds exactly one child of the root, in order, so child i, m_keys[i] and
// DeviceTimers[i] describe the same meter. A deferred build returns true before anything is
// rebuilt, and a failed build returns false with the tree cut short.
bool TNetPoller::BuildTree()
{
    // A run holds its node and record until it frees the line.
    if (PluginHoldsNode()) {
        m_rebuildPending = true;
        m_rebuildWatch.start();
        return true;
    }
    m_rebuildPending = false;
    // Repair runs once for this object, on its first real build.
    if (!m_archivesRepaired) {
        // Before any poll opens them: tables a killed writer left mid-update.
        m_archivesRepaired = true;
        for (const QString& note : RepairArchiveTables(m_settings.PathBaza))
            qWarning().noquote() << note;
    }

    // Replacing the root deletes the old nodes with it; the old records are freed next, so nothing
    // may still point at them, which is why a held node defers the build.
    m_root = std::make_unique<QTreeWidgetItem>(QStringList{kRoot});
    SetImage(m_root.get(), 0);
    m_records.clear();
    m_keys = m_settings.Devises();
    DeviceTimers.assign(size_t(m_keys.size()), SDeviceTimer{});
    m_currentIndex = -1;

    TIniFile& reg = m_settings.Register();
    for (int i = 0; i < m_keys.size(); ++i) {
        const QString& k = m_keys.at(i);
        // The type is first checked as text to build the plug-in path, then parsed again as a
        // number below.
        const QString t = reg.ReadString(k, QStringLiteral("DeviseTipe"), QStringLiteral("0"));
        // Only digits name a plug-in file: other text is never turned into a path.
        if (!IsDecimalText(t) || !QFileInfo::exists(PluginFile(t))) {
            // A key whose plug-in is missing still gets a node, with image 1 and no record, so the
            // indexes stay aligned.
            SetImage(new QTreeWidgetItem(m_root.get(), QStringList{QStringLiteral("№") + k}), 1);
            continue;
        }
        // Defaults when a key is absent: DeviseTipe 0, NetAddress 5, ConnectType 1.
        int type = 0, number = 0, netAddress = 0, connectType = 0;
        const auto integer = [&](const QString& ident, const QString& def, int* value) {
            const QString text = reg.ReadString(k, ident, def);
            if (TIniFile::ParseInteger(text, value))
                return true;
            ConfigError(k, QStringLiteral("\"%1\" = \"%2\" не является числом").arg(ident, text));
            return false;
        };
        // The first key that does not parse stops the whole build.
        if (!integer(QStringLiteral("DeviseTipe"), QStringLiteral("0"), &type) ||
            !integer(QStringLiteral("NetAddress"), QStringLiteral("5"), &netAddress) ||
            !integer(QStringLiteral("ConnectType"), QStringLiteral("1"), &connectType))
            return false;
        // The Devises key itself must be a number; it becomes the node's "№" text.
        if (!TIniFile::ParseInteger(k, &number))
            return ConfigError(k, QStringLiteral("ключ \"%1\" в \"Devises\" не является числом").arg(k));
        // The serial names the archive files: one that leads out of the folder is refused.
        const QString serial = reg.ReadString(k, QStringLiteral("Serial"), QStringLiteral("0"));
        if (!IsSafeSerial(serial))
            return ConfigError(k, QStringLiteral("недопустимый серийный номер \"%1\"").arg(serial));
        // Only the low 8 bits are kept: for example, "257" loads the file named for 257 into slot
        // 1, and the record's DeviceType becomes 1.
        type &= 0xFF;
        Libraries.Load(type, PluginFile(t));

        QTreeWidgetItem* node = AddMeterNode(number, connectType);
        MeterRecord::Fields f;
        f.DeviceType = uint8_t(type);
        f.NetAddress = uint8_t(netAddress);
        f.Serial = serial;
        f.PcPort = reg.ReadString(k, QStringLiteral("PC Port"), QStringLiteral("COM2"));
        f.PathBaza = m_settings.PathBaza;
        f.OnTreeEnable = {&TreeEnableThunk, &m_frontEnd};
        f.ConnectType = connectType;
        f.TelephoneNumber = reg.ReadString(k, QStringLiteral("TelephoneNumbe"), QString());
        f.WindowsClass = reg.ReadString(k, QStringLiteral("Windows Class"), QString());
        f.WindowsName = reg.ReadString(k, QStringLiteral("Windows Name"), QString());
        // HourLog, Auto, AutoClose and the schedule keys are read from the section named by the
        // serial, while the connection keys come from the key's own section.
        f.HourLog = reg.ReadBool(f.Serial, QStringLiteral("HourLog"), false);
        f.StatusLabel = m_frontEnd.StatusLabel();
        try {
            // The archive tables are made before the record exists; on failure the build stops
            // without adding this meter's record.
            CreateArchiveFiles(f.PathBaza, f.Serial);
        } catch (const DbfError& e) {
            qWarning().noquote() << e.what();  // the table engine's detail, for the log
            m_questions.ShowMessage(ArchiveFolderMessage(f.PathBaza, f.Serial, m_settings.Settings().FileName()),
                                    QStringLiteral("Ошибка"));
            m_frontEnd.TreeChanged(m_root.get());
            return false;
        }
        m_records.push_back(std::make_unique<MeterRecord>(f));
        AttachRecord(node, m_records.back().get());

        SDeviceTimer& e = DeviceTimers[size_t(i)];
        // DeviceTimers[i] is filled for registered meters only; a meter without a plug-in keeps
        // the default-constructed timer.
        e.Auto = reg.ReadBool(f.Serial, QStringLiteral("Auto"), false);
        e.AutoClose = reg.ReadBool(f.Serial, QStringLiteral("AutoClose"), true);
        e.Serial = f.Serial;
        e.Request = false;
        e.Node = node;
        e.DeviceType = type;
        // Only automatic meters take schedule keys; the others have their node image switched to
        // the manual form.
        if (e.Auto)
            ApplyScheduleKeys(e, reg, f.Serial);
        else
            SetImage(node, AutoImage(NodeImage(node), false));
    }
    m_frontEnd.TreeChanged(m_root.get());
    // The schedule and work timers are (re)started only when the build completes.
    TimerSetTask.start();
    TimerWorkTask.start();
    return true;
}

QTreeWidgetItem* TNetPoller::NodeAt(int index) const
{
    // Gives null before the first build or for an index outside the root's children.
    return m_root && index >= 0 && index < m_root->childCount() ? m_root->child(index) : nullptr;
}

int TNetPoller::NodeIndex(const QTreeWidgetItem* node) const
{
    // Gives -1 for a node that is not a direct child of the current root, including the root
    // itself.
    return m_root && node && node->parent() == m_root.get() ? m_root->indexOfChild(const_cast<QTreeWidgetItem*>(node))
                                                            : -1;
}

int TNetPoller::IndexOfSerial(const QString& serial) const
{
    // Matches either the Devises key or the timer's serial; the lowest index wins.
    for (int i = 0; i < m_keys.size(); ++i)
        if (m_keys.at(i) == serial || (size_t(i) < DeviceTimers.size() && DeviceTimers[size_t(i)].Serial == serial))
            return i;
    return -1;
}

TNetPoller::PollStart TNetPoller::PollNode(QTreeWidgetItem* node, bool interactive)
{
    MeterRecord* record = RecordOf(node);
    // NoRecord and NoPlugin are returned before the line is looked at, so they never take the
    // line.
    if (!record)
        return PollStart::NoRecord;
    const TTreeInfo& info = record->Info();
    auto testDevice = reinterpret_cast<TTestDeviceProc>(Libraries.Resolve(info.DeviceType, "TestDevice"));
    auto upDateBaza = reinterpret_cast<TUpDateBazaProc>(Libraries.Resolve(info.DeviceType, "UpDateBaza"));
    if (!testDevice)
        return PollStart::NoPlugin;
    if (!NetAccess) {
        m_questions.ShowMessage(QStringLiteral("Устройство занято другим прибором."), QStringLiteral("Внимание"));
        return PollStart::LineBusy;
    }
    // This must come before NetAccess is set to 0, because PublishFinishedPoll publishes only
    // while the line reads free.
    PublishFinishedPoll();  // the previous run's rows, should its watch not have ticked yet
    NetAccess = 0;
    m_lineFault.clear();
    m_polledSerial = record->Serial();
    emit pollStarted(record->Serial());
    m_frontEnd.SetStatus(QStringLiteral("Проверка прибора"));

    TVgNetCommunication& link = VgNetCommunication1;
    link.SetWorkType(tcK57);
    link.SetNetMasterAddress(uint8_t(NetMasterAddress & 0xFF));
    link.SetNetSlaveAddress(info.NetAddress);
    // A ConnectType 2 meter gets 2400 ms per reply, any other 1200 ms.
    link.SetTimeOut(info.ConnectType == 2 ? 2400 : 1200);
    link.SetRepetition(true);
    if (!link.Open(record->PcPort())) {
        // On a port failure NetAccess stays 0: the line is held until TimerNetAccess or TimerOut
        // frees it, and the callers start TimerNetAccess.
        m_portError = link.GetLastError();
        m_frontEnd.SetStatus(QStringLiteral("Не возможно открыть порт ") + record->PcPort());
        ReportLineFault(m_portError);
        return PollStart::PortFailed;
    }

    m_frontEnd.SetBusyCursor(true);
    m_inPollNode = true;
    m_frontEnd.SetStatus(QStringLiteral("Проверка прибора."));
    // NetAccess is cleared again before each plug-in call, so only that call can report the line
    // free.
    NetAccess = 0;
    m_pluginCalled = true;
    testDevice(node, &link, &NetAccess);
    if (upDateBaza) {
        NetAccess = 0;
        m_pluginCalled = true;
        m_frontEnd.SetStatus(QStringLiteral("Обновление архивов."));
        // An index that is not known, such as -1 after a rebuild, closes the link when done.
        const bool autoClose = m_currentIndex >= 0 && size_t(m_currentIndex) < DeviceTimers.size()
                                   ? DeviceTimers[size_t(m_currentIndex)].AutoClose
                                   : true;
        // Marked just before the run, so that what it appends goes out when
        // it ends, or, should this process end first, at the next publishing.
        const QString archiveFolder = QString::fromUtf8(info.PathBaza);
        m_publisher->BeginPoll(record->Serial(), archiveFolder);
        m_toPublish = PollToPublish{record->Serial(), archiveFolder};
        upDateBaza(node, &link, &NetAccess, interactive ? 1 : 0, autoClose ? 1 : 0);
        m_publishWatch.start();
    }
    // Started means both calls returned, not that reading is over; the run may still hold the
    // line, and PluginHoldsNode then relies on m_pluginCalled.
    m_inPollNode = false;
    m_frontEnd.SetBusyCursor(false);
    return PollStart::Started;
}

// The node must carry a record, because it is dereferenced unchecked. A modem that is already
// Ready polls at once; otherwise it dials first, and an automatic dial stops TimerWorkTask while
// it runs.
TNetPoller::PollStart TNetPoller::ModemConnectionStep(int index, QTreeWidgetItem* node, bool automatic,
                                                      bool interactive)
{
    MeterRecord* record = RecordOf(node);
    m_modem->SetBoxesEnabled(false);
    PollStart result;
    if (m_modem->Ready(record->TelephoneNumber(), record->PcPort())) {
        m_currentIndex = index;
        result = PollNode(node, interactive);
    } else {
        VgNetCommunication1.Close();
        if (automatic)
            TimerWorkTask.stop();
        const QString caption = automatic ? QString() : QStringLiteral("Удаленное соединение ") + record->Serial();
        if (!m_modem->Connect(record->PcPort(), record->TelephoneNumber(), caption)) {
            // Cancelled: automatic polling (or the schedule tick, for a manual
            // poll) stays stopped until the next tree build.
            TimerOut.stop();
            m_currentIndex = index;
            m_polledSerial = record->Serial();
            ReportLineFault(QStringLiteral("модемное соединение с %1 через %2 не установлено")
                                .arg(record->TelephoneNumber(), record->PcPort()));
            return PollStart::ModemCancelled;
        }
        if (automatic) {
            // On the automatic path m_currentIndex was already set by TimerWorkTaskTimer; the
            // request is dropped and the work timer runs again.
            m_frontEnd.FocusMain();
            result = PollNode(node, interactive);
            if (size_t(index) < DeviceTimers.size())
                DeviceTimers[size_t(index)].Request = false;
            TimerWorkTask.start();
        } else {
            m_currentIndex = index;
            TimerOut.stop();
            result = PollNode(node, interactive);
        }
    }
    m_modem->WithdrawDialOnShow();
    return result;
}

TNetPoller::PollStart TNetPoller::N3Click(QTreeWidgetItem* node, bool interactive)
{
    // A busy line gives LineBusy here without the message PollNode would show.
    if (!NetAccess)
        return PollStart::LineBusy;
    TimerSetTask.stop();
    TimerOut.start();
    const MeterRecord* record = RecordOf(node);
    PollStart result;
    if (record && record->Info().ConnectType == 2) {
        result = ModemConnectionStep(NodeIndex(node), node, false, interactive);
        // A cancelled dial returns before TimerSetTask is restarted, so the schedule tick stays
        // stopped.
        if (result == PollStart::ModemCancelled)
            return result;
    } else {
        // A direct poll runs without the watchdog, because TimerOut is stopped before PollNode.
        m_currentIndex = NodeIndex(node);
        TimerOut.stop();
        result = PollNode(node, interactive);
    }
    // Nothing else frees the line after a manual poll whose port did not open.
    if (result == PollStart::PortFailed)
        TimerNetAccess.start();
    TimerSetTask.start();
    return result;
}

void TNetPoller::TimerWorkTaskTimer()
{
    // The first requested meter in index order is taken. For example, with requests at 1 and 3,
    // meter 1 is polled now and meter 3 on a later tick.
    int i = 0;
    while (size_t(i) < DeviceTimers.size() && !DeviceTimers[size_t(i)].Request)
        ++i;
    if (size_t(i) >= DeviceTimers.size())
        return;
    QTreeWidgetItem* node = NodeAt(i);
    // A busy line or an open modem window leaves the request set, so it is tried again on the next
    // tick.
    if (!NetAccess || m_modem->IsActiveWindow())
        return;  // the request waits for the next tick
    // Stop then start restarts the one-hour watchdog from now.
    TimerOut.stop();
    TimerOut.start();
    m_currentIndex = i;
    DeviceTimers[size_t(i)].Request = false;
    const MeterRecord* record = RecordOf(node);
    PollStart result;
    if (record && record->Info().ConnectType == 2) {
        result = ModemConnectionStep(i, node, true, false);
        if (result == PollStart::ModemCancelled)
            return;
    } else {
        result = PollNode(node, false);
    }
    // Without RetriesLineFaults the failed port keeps the line until TimerOut fires.
    if (result == PollStart::PortFailed && RetriesLineFaults) {
        // Nothing runs on a port that did not open: the line is freed at once
        // instead of by the watchdog an hour later, and the meter keeps its
        // "Auto" for its retry.
        TimerOut.stop();
        TimerNetAccess.start();
    }
    if (size_t(i) < DeviceTimers.size())
        DeviceTimers[size_t(i)].Request = false;
}

void TNetPoller::TimerOutTimer()
{
    TimerOut.stop();
    if (NetAccess)
        return;
    VgNetCommunication1.Close();
    const bool known = m_currentIndex >= 0 && size_t(m_currentIndex) < DeviceTimers.size();
    TUpDateCloseProc upDateClose = nullptr;
    if (known) {
        SDeviceTimer& e = DeviceTimers[size_t(m_currentIndex)];
        upDateClose = reinterpret_cast<TUpDateCloseProc>(Libraries.Resolve(e.DeviceType, "UpDateClose"));
        // The switch-off is written to the register as "0", so it survives a rebuild.
        if (e.Auto && !RetriesLineFaults) {
            // Automatic polling of this meter stays off until the user turns it on again.
            e.Request = false;
            e.Auto = false;
            m_settings.Register().WriteString(e.Serial, QStringLiteral("Auto"), QStringLiteral("0"));
            if (e.Node) {
                SetImage(e.Node, AutoImage(NodeImage(e.Node), false));
                m_frontEnd.TreeChanged(m_root.get());
            }
        }
    }
    if (upDateClose)
        upDateClose();
    TimerNetAccess.start();
}

void TNetPoller::TimerNetAccessTimer()
{
    TimerNetAccess.stop();
    NetAccess = 1;
}

bool TNetPoller::OwnSchedule()
{
    // Once the lock is acquired, it is kept.
    if (m_scheduleLock && m_scheduleLock->Acquired())
        return true;
    const bool first = !m_scheduleLock;
    // While the lock is not acquired, each call makes a new attempt, so a later tick takes over
    // when the other process ends; the error status is shown only after the first attempt.
    m_scheduleLock = std::make_unique<ScheduleLock>(m_settings.ProgramFolder());
    if (first && !m_scheduleLock->Acquired())
        m_frontEnd.SetStatus(m_scheduleLock->Error());  // said once, not at every tick
    return m_scheduleLock->Acquired();
}

bool TNetPoller::ScheduleHeldElsewhere() const { return m_scheduleLock && m_scheduleLock->HeldElsewhere(); }

void TNetPoller::TimerSetTaskTimer()
{
    // Another process polls this folder on its schedule; once it has ended,
    // this one takes the schedule over.
    if (m_scheduleLock && !OwnSchedule())
        return;
    const QTime now = Clock();
    ScheduleTick(DeviceTimers, now.hour(), now.minute(), now.second());
}

MenuItems TNetPoller::MenuFor(const QTreeWidgetItem* node) const
{
    MenuItems items;
    const int image = NodeImage(node);
    // Delete is offered for images 1, 4 and 5; Setup and Update for images above 1; the popup for
    // any image above 0.
    items.Delete = image == 1 || image == 4 || image == 5;
    if (image > 1) {
        items.Setup = true;
        const MeterRecord* record = RecordOf(node);
        // A meter without the key counts as polled automatically: no manual update.
        items.Update = record && !m_settings.Register().ReadBool(record->Serial(), QStringLiteral("Auto"), true);
    }
    items.Popup = image > 0;
    return items;
}

SetupValues TNetPoller::ReadSetup(const QTreeWidgetItem* node) const
{
    SetupValues v;
    const MeterRecord* record = RecordOf(node);
    // A node without a record gives default-constructed values.
    if (!record)
        return v;
    const TIniFile& reg = m_settings.Register();
    const QString s = record->Serial();
    v.Auto = reg.ReadBool(s, QStringLiteral("Auto"), false);
    v.AutoClose = reg.ReadBool(s, QStringLiteral("AutoClose"), true);
    v.StepHour = reg.ReadBool(s, QStringLiteral("StepHour"), true);
    v.StepDay = reg.ReadBool(s, QStringLiteral("StepDay"), false);
    v.Hour = reg.ReadString(s, QStringLiteral("Hour"), QStringLiteral("1"));
    v.DayHour = reg.ReadString(s, QStringLiteral("DayHour"), QStringLiteral("8"));
    v.HourLog = reg.ReadBool(s, QStringLiteral("HourLog"), false);
    return v;
}

void TNetPoller::WriteSetup(const QTreeWidgetItem* node, const SetupValues& v)
{
    MeterRecord* record = RecordOf(node);
    const int p = NodeIndex(node);
    if (!record || p < 0 || size_t(p) >= DeviceTimers.size())
        return;
    TIniFile& reg = m_settings.Register();
    const QString s = record->Serial();
    // The values are written first and then read back into the timer, so memory follows the
    // register's own parsing of them.
    reg.WriteBool(s, QStringLiteral("Auto"), v.Auto);
    reg.WriteBool(s, QStringLiteral("StepHour"), v.StepHour);
    reg.WriteBool(s, QStringLiteral("StepDay"), v.StepDay);
    reg.WriteBool(s, QStringLiteral("AutoClose"), v.AutoClose);
    reg.WriteString(s, QStringLiteral("Hour"), v.Hour);
    reg.WriteString(s, QStringLiteral("DayHour"), v.DayHour);
    reg.WriteBool(s, QStringLiteral("HourLog"), v.HourLog);

    SDeviceTimer& e = DeviceTimers[size_t(p)];
    e.Auto = reg.ReadBool(s, QStringLiteral("Auto"), false);
    e.AutoClose = reg.ReadBool(s, QStringLiteral("AutoClose"), true);
    e.HourLog = reg.ReadBool(s, QStringLiteral("HourLog"), false);
    record->SetHourLog(e.HourLog);
    // Any pending request is dropped, and the schedule restarts from the new keys when Auto is
    // set.
    e.Request = false;
    QTreeWidgetItem* item = NodeAt(p);
    SetImage(item, AutoImage(NodeImage(item), e.Auto));
    if (e.Auto)
        ApplyScheduleKeys(e, reg, s);
    m_frontEnd.TreeChanged(m_root.get());
}

void TNetPoller::DeleteMeter(const QTreeWidgetItem* node)
{
    const int p = NodeIndex(node);
    if (p < 0 || p >= m_keys.size())
        return;
    const MeterRecord* record = RecordOf(node);
    // Only the register changes here: the tree keeps the node until the next BuildTree. A node
    // without a record passes no serial.
    DeleteMeterFromRegister(m_settings.Settings(), m_settings.Register(), m_keys.at(p),
                            record ? std::optional<QString>(record->Serial()) : std::nullopt);
}

void TNetPoller::EraseRegister()
{
    m_settings.Settings().EraseSection(QStringLiteral("Devises"));
    // The key list is the one from the last build.
    for (const QString& k : m_keys)
        m_settings.Register().EraseSection(k);
}

bool TNetPoller::AddMeter(const FoundMeter& meter)
{
    // The plug-in must load before the meter is registered; its type is cut to 8 bits, as in
    // BuildTree.
    const int type = meter.DeviceType & 0xFF;
    if (!Libraries.Load(type, PluginFile(QString::number(type)))) {
        m_questions.ShowMessage(QStringLiteral("Не найдена библиотека!"), QStringLiteral("Ошибка"));
        return false;
    }
    AddMeterToRegister(m_settings.Settings(), m_settings.Register(), meter);
    return true;
}

void TNetPoller::WriteBack() { m_settings.WriteBack(NetMasterAddress); }

// Only a poll's own line counts: a scan or the modem dialog has its own handling.
void TNetPoller::LineFailed(const QString& why)
{
    // A failure counts during a plug-in call, or after one while the line is still held; for
    // example, a scan's failure while NetAccess reads 1 is ignored.
    if (!m_inPollNode && (NetAccess || !m_pluginCalled))
        return;
    ReportLineFault(why);
}

void TNetPoller::ReportLineFault(const QString& why)
{
    // m_lineFault is kept until the next PollNode clears it.
    m_lineFault = why;
    emit lineFault(m_polledSerial, why);
}

bool TNetPoller::PublishFinishedPoll()
{
    // Nothing is published while no poll is pending, while the line is held, or during a plug-in
    // call; true means a poll was handed over.
    if (!m_toPublish || !NetAccess || m_inPollNode)
        return false;
    // The pending poll is cleared before it is published, so a second call cannot publish it
    // twice.
    const PollToPublish poll = *std::exchange(m_toPublish, std::nullopt);
    m_publisher->PublishAfterPoll(poll.serial, poll.archiveFolder);
    return true;
}

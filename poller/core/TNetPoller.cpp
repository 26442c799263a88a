#include "TNetPoller.h"

#include "ArchiveFiles.h"
#include "DbfError.h"
#include "DefaultPassword.h"
#include "ModemConnection.h"
#include "NetRegister.h"
#include "MeterEntry.h"
#include "MeterNode.h"
#include "PollHealth.h"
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
#include <QLabel>
#include <QTreeWidgetItem>

#include <map>

namespace {

// What a person can act on when a meter's archive files cannot be made.
QString ArchiveFolderMessage(const QString& folder, const QString& serial, const QString& settingsFile)
{
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("Папка архивов %1 не найдена.\nСоздайте ее или укажите другую папку (PathBaza в "
                              "разделе Adjustments Main файла %2).")
            .arg(QDir::toNativeSeparators(folder), settingsFile);
    return QStringLiteral("Не удалось создать архив прибора №%1 в папке %2.\nПроверьте, что папка доступна для записи "
                          "и на диске есть место.")
        .arg(serial, QDir::toNativeSeparators(folder));
}

const QString kRoot = QStringLiteral("Сеть");

void TreeEnableThunk(void* data, bool enable) { static_cast<PollerFrontEnd*>(data)->TreeEnable(enable); }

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

QString PollerFrontEnd::PluginText()
{
    const QLabel* label = StatusLabel();
    return label ? label->text() : QString();
}

int NodeImage(const QTreeWidgetItem* node) { return node ? node->data(0, kImageRole).toInt() : -1; }

TNetPoller::TNetPoller(PollerSettings& settings, PollerFrontEnd& frontEnd, PollerQuestions& questions,
                       ModemConnection& modem)
    : TNetPoller(settings, frontEnd, questions)
{
    m_modem = &modem;
}

TNetPoller::TNetPoller(PollerSettings& settings, PollerFrontEnd& frontEnd, PollerQuestions& questions)
    : m_settings(settings), m_frontEnd(frontEnd), m_questions(questions)
{
    // The link's design values; "Delay" is replaced at every showing.
    m_link.SetNetMasterAddress(240);
    m_link.SetNetSlaveAddress(7);
    m_link.SetRepetition(false);
    m_link.SetPassword(DefaultPassword(settings.ProgramFolder()));
    m_link.SetTimeOut(1000);
    m_link.SetDelay(30);
    m_link.SetSettingsFile(settings.Settings().FileName());
    WarnAboutReadableSecrets({settings.Settings().FileName(), settings.Register().FileName(), settings.Device1().FileName()});

    m_timerNetAccess.setInterval(500);
    m_timerNetAccess.setSingleShot(true);
    m_timerSetTask.setInterval(30000);
    m_timerWorkTask.setInterval(10000);
    m_timerOut.setInterval(3600000);
    m_timerOut.setSingleShot(true);
    connect(&m_timerNetAccess, &QTimer::timeout, this, &TNetPoller::TimerNetAccessTimer);
    connect(&m_timerSetTask, &QTimer::timeout, this, &TNetPoller::TimerSetTaskTimer);
    connect(&m_timerWorkTask, &QTimer::timeout, this, &TNetPoller::TimerWorkTaskTimer);
    connect(&m_timerOut, &QTimer::timeout, this, &TNetPoller::TimerOutTimer);

    connect(&m_link, &TVgNetCommunication::lineFailed, this, &TNetPoller::LineFailed);
    // Handled after the link's time-out has run: a give-up closes the link.
    connect(&m_link, &TVgNetCommunication::silentRepetition, this, &TNetPoller::SilentRepetition,
            Qt::QueuedConnection);

    m_lineWatch.setInterval(20);
    connect(&m_lineWatch, &QTimer::timeout, this, &TNetPoller::CheckLine);
    m_publisher = std::make_unique<Publisher>(m_settings.ProgramFolder());
    // The run's rows go out first; a build that waited for the line follows.
    connect(this, &TNetPoller::lineFreed, this, [this] { PublishFinishedPoll(); });
    // After the publishing: the rows each sink has not taken are the ones it could not.
    m_health = std::make_unique<PollHealth>(m_settings.ProgramFolder(), m_link, *m_publisher, [this] { return Clock(); });
    connect(this, &TNetPoller::lineFreed, this, [this] { m_health->Finish(m_frontEnd.PluginText()); });
    connect(this, &TNetPoller::lineFreed, this, [this] {
        if (m_rebuildPending)
            BuildTree();
    });
}

// The tree goes before the link: a plug-in reading nothing more after this.
TNetPoller::~TNetPoller() = default;

bool TNetPoller::ApplySettings()
{
    m_netMasterAddress = m_settings.NetMasterAddress();
    try {
        m_link.SetDelay(m_settings.Delay());
    } catch (const PollerConfigError& e) {
        m_questions.ShowMessage(QString::fromStdString(e.what()), QStringLiteral("Ошибка"));
        return false;
    }
    return true;
}

bool TNetPoller::PluginHoldsNode()
{
    // Between TestDevice and UpDateBaza the line may read free, yet the node is still in use.
    if (m_inPollNode)
        return true;
    if (m_netAccess)
        m_pluginCalled = false;
    return m_pluginCalled;
}

QString TNetPoller::PluginFile(const QString& type) const
{
    return PluginLibraryPath(m_settings.PathLib, type);
}

void TNetPoller::Note(const QStringList& lines)
{
    for (const QString& line : lines)
        qWarning().noquote() << line;
}

void TNetPoller::SetImage(QTreeWidgetItem* node, int image) { node->setData(0, kImageRole, image); }

void TNetPoller::Refuse(const QString& key, const QString& why)
{
    auto* node = new QTreeWidgetItem(m_root.get(), QStringList{QStringLiteral("№%1: запись отклонена: %2").arg(key, why)});
    node->setToolTip(0, why);
    SetImage(node, 1);
    m_refusals.insert_or_assign(key, why);
    // Said once, not at every rebuild; said again only when the reason changes.
    if (m_refusalsSaid.insert(key + QLatin1Char('\n') + why).second)
        m_questions.ShowMessage(QStringLiteral("Ошибка конфигурации прибора %1: %2. Прибор не опрашивается, "
                                               "остальные опрашиваются как обычно.")
                                    .arg(key, why),
                                QStringLiteral("Ошибка"));
}

QString TNetPoller::Refusal(int index) const
{
    if (index < 0 || index >= m_keys.size())
        return {};
    const auto found = m_refusals.find(m_keys.at(index));
    return found == m_refusals.end() ? QString() : found->second;
}

QTreeWidgetItem* TNetPoller::AddMeterNode(int number, int connectType)
{
    auto* node = new QTreeWidgetItem(m_root.get(), QStringList{MeterNodeText(number, m_settings.Device1())});
    SetImage(node, connectType == 2 ? 3 : 2);
    return node;
}

bool TNetPoller::BuildTree()
{
    // A run holds its node and record until it frees the line.
    if (PluginHoldsNode()) {
        m_rebuildPending = true;  // built when the line is freed
        return true;
    }
    m_rebuildPending = false;
    if (!m_archivesRepaired && m_archiveScope != ArchiveScope::OneMeter) {
        // Before any poll opens them: tables a killed writer left mid-update.
        m_archivesRepaired = true;
        Note(RepairArchiveTables(m_settings.PathBaza));
    }
    // A moment already requested stays requested for the meter across the rebuild.
    std::map<QString, QDateTime> lastScheduled;
    for (const SDeviceTimer& e : m_deviceTimers)
        lastScheduled.emplace(e.Serial, e.LastScheduled);
    ClearTree();
    // A file of anything but profile text would read as no meters, or as
    // meters without their settings.
    if (const QString damage = m_settings.Damage(); !damage.isEmpty()) {
        m_keys.clear();
        m_deviceTimers.clear();
        m_questions.ShowMessage(damage, QStringLiteral("Ошибка"));
        m_frontEnd.TreeChanged(m_root.get());
        return false;
    }
    for (int i = 0; i < m_keys.size(); ++i) {
        const std::optional<AcceptedEntry> accepted = Accept(m_keys.at(i));
        if (!accepted)
            continue;
        QTreeWidgetItem* node = AddMeterNode(accepted->number, accepted->entry.ConnectType);
        const MeterRecord::Fields f = RecordFields(accepted->entry);
        if (!MakeArchiveFiles(m_keys.at(i), f.PathBaza, f.Serial)) {
            m_frontEnd.TreeChanged(m_root.get());
            return false;
        }
        m_records.push_back(std::make_unique<MeterRecord>(f));
        AttachRecord(node, m_records.back().get());
        ScheduleMeter(m_deviceTimers[size_t(i)], node, f, lastScheduled);
    }
    m_frontEnd.TreeChanged(m_root.get());
    m_timerSetTask.start();
    m_timerWorkTask.start();
    return true;
}

void TNetPoller::ClearTree()
{
    m_root = std::make_unique<QTreeWidgetItem>(QStringList{kRoot});
    SetImage(m_root.get(), 0);
    m_records.clear();
    m_keys = m_settings.Devises();
    m_refusals.clear();
    m_deviceTimers.assign(size_t(m_keys.size()), SDeviceTimer{});
    m_currentIndex = -1;
}

std::optional<TNetPoller::AcceptedEntry> TNetPoller::Accept(const QString& k)
{
    const TIniFile& reg = m_settings.Register();
    const QString t = reg.ReadString(k, QStringLiteral("DeviseTipe"), QStringLiteral("0"));
    // Only digits name a plug-in file: other text is never turned into a path.
    if (!IsDecimalText(t) || !QFileInfo::exists(PluginFile(t))) {
        SetImage(new QTreeWidgetItem(m_root.get(), QStringList{QStringLiteral("№") + k}), 1);
        return std::nullopt;
    }
    // An entry the poller cannot work with is refused alone; the others are built as usual.
    const auto read = ReadMeterEntry(reg, k);
    if (const auto* bad = std::get_if<MeterEntryError>(&read)) {
        Refuse(k, QStringLiteral("\"%1\" = \"%2\" не является числом").arg(bad->key, bad->text));
        return std::nullopt;
    }
    AcceptedEntry accepted{std::get<MeterEntry>(read), 0};
    if (!TIniFile::ParseInteger(k, &accepted.number)) {
        Refuse(k, QStringLiteral("ключ \"%1\" в \"Devises\" не является числом").arg(k));
        return std::nullopt;
    }
    // The serial names the archive files: one that leads out of the folder is refused.
    if (!IsSafeSerial(accepted.entry.Serial)) {
        Refuse(k, QStringLiteral("недопустимый серийный номер \"%1\"").arg(accepted.entry.Serial));
        return std::nullopt;
    }
    m_libraries.Load(accepted.entry.DeviceType & 0xFF, PluginFile(t));
    return accepted;
}

MeterRecord::Fields TNetPoller::RecordFields(const MeterEntry& entry)
{
    MeterRecord::Fields f;
    f.DeviceType = uint8_t(entry.DeviceType & 0xFF);
    f.NetAddress = uint8_t(entry.NetAddress);
    f.Serial = entry.Serial;
    f.PcPort = entry.PcPort;
    f.PathBaza = m_settings.PathBaza;
    f.OnTreeEnable = {&TreeEnableThunk, &m_frontEnd};
    f.ConnectType = entry.ConnectType;
    f.TelephoneNumber = entry.TelephoneNumber;
    f.WindowsClass = entry.WindowsClass;
    f.WindowsName = entry.WindowsName;
    f.HourLog = m_settings.Register().ReadBool(f.Serial, QStringLiteral("HourLog"), false);
    f.StatusLabel = m_frontEnd.StatusLabel();
    return f;
}

bool TNetPoller::MakeArchiveFiles(const QString& key, const QString& folder, const QString& serial)
{
    if (m_archiveScope == ArchiveScope::NoMeter)
        return true;
    if (m_archiveScope == ArchiveScope::OneMeter) {
        if (key != m_archiveMeter && serial != m_archiveMeter)
            return true;  // another process may be polling it
        if (!std::exchange(m_archivesRepaired, true))
            Note(RepairArchiveTables(folder, serial));
    }
    try {
        CreateArchiveFiles(folder, serial);
    } catch (const DbfError& e) {
        qWarning().noquote() << e.what();  // the table engine's detail, for the log
        m_questions.ShowMessage(ArchiveFolderMessage(folder, serial, m_settings.Settings().FileName()),
                                QStringLiteral("Ошибка"));
        return false;
    }
    return true;
}

void TNetPoller::ScheduleMeter(SDeviceTimer& e, QTreeWidgetItem* node, const MeterRecord::Fields& f,
                               const std::map<QString, QDateTime>& lastScheduled)
{
    const TIniFile& reg = m_settings.Register();
    e.Auto = reg.ReadBool(f.Serial, QStringLiteral("Auto"), false);
    e.AutoClose = reg.ReadBool(f.Serial, QStringLiteral("AutoClose"), true);
    e.Serial = f.Serial;
    e.Request = false;
    e.Node = node;
    e.DeviceType = f.DeviceType;
    if (const auto kept = lastScheduled.find(e.Serial); kept != lastScheduled.end())
        e.LastScheduled = kept->second;
    if (e.Auto)
        ApplyScheduleKeys(e, reg, f.Serial);
    else
        SetImage(node, AutoImage(NodeImage(node), false));
}

void TNetPoller::SetArchiveScope(ArchiveScope scope, const QString& serial)
{
    m_archiveScope = scope;
    m_archiveMeter = serial;
}

QTreeWidgetItem* TNetPoller::NodeAt(int index) const
{
    return m_root && index >= 0 && index < m_root->childCount() ? m_root->child(index) : nullptr;
}

int TNetPoller::NodeIndex(const QTreeWidgetItem* node) const
{
    return m_root && node && node->parent() == m_root.get() ? m_root->indexOfChild(const_cast<QTreeWidgetItem*>(node))
                                                            : -1;
}

int TNetPoller::IndexOfSerial(const QString& serial) const
{
    for (int i = 0; i < m_keys.size(); ++i)
        if (m_keys.at(i) == serial || (size_t(i) < m_deviceTimers.size() && m_deviceTimers[size_t(i)].Serial == serial))
            return i;
    return -1;
}

TNetPoller::PollStart TNetPoller::PollNode(QTreeWidgetItem* node, bool interactive)
{
    MeterRecord* record = RecordOf(node);
    if (!record)
        return PollStart::NoRecord;
    const TTreeInfo& info = record->Info();
    auto testDevice = reinterpret_cast<TTestDeviceProc>(m_libraries.Resolve(info.DeviceType, "TestDevice"));
    auto upDateBaza = reinterpret_cast<TUpDateBazaProc>(m_libraries.Resolve(info.DeviceType, "UpDateBaza"));
    if (!testDevice)
        return PollStart::NoPlugin;
    if (!m_netAccess) {
        m_questions.ShowMessage(QStringLiteral("Устройство занято другим прибором."), QStringLiteral("Внимание"));
        return PollStart::LineBusy;
    }
    PublishFinishedPoll();  // the previous run's rows, should they still wait
    HoldLine();
    m_givingUp = false;
    m_lineFault.clear();
    m_polledSerial = record->Serial();
    m_health->Begin(record->Serial(), record->PcPort(), QString::fromUtf8(info.PathBaza));
    emit pollStarted(record->Serial());
    m_frontEnd.SetStatus(QStringLiteral("Проверка прибора"));

    TVgNetCommunication& link = m_link;
    link.SetWorkType(tcK57);
    link.SetNetMasterAddress(uint8_t(m_netMasterAddress & 0xFF));
    link.SetNetSlaveAddress(info.NetAddress);
    link.SetTimeOut(info.ConnectType == 2 ? 2400 : 1200);
    link.SetRepetition(true);
    if (!link.Open(record->PcPort())) {
        m_portError = link.GetLastError();
        m_frontEnd.SetStatus(QStringLiteral("Невозможно открыть порт ") + record->PcPort());
        ReportLineFault(m_portError);
        m_health->Finish({});  // nothing runs: the attempt is over now, whenever the line is freed
        return PollStart::PortFailed;
    }

    m_frontEnd.SetBusyCursor(true);
    m_inPollNode = true;
    m_frontEnd.SetStatus(QStringLiteral("Проверка прибора."));
    m_netAccess = 0;
    m_pluginCalled = true;
    m_lineWatch.start();
    testDevice(node, &link, &m_netAccess);
    if (upDateBaza) {
        m_netAccess = 0;
        m_pluginCalled = true;
        m_frontEnd.SetStatus(QStringLiteral("Обновление архивов."));
        const bool autoClose = m_currentIndex >= 0 && size_t(m_currentIndex) < m_deviceTimers.size()
                                   ? m_deviceTimers[size_t(m_currentIndex)].AutoClose
                                   : true;
        // Marked just before the run, so that what it appends goes out when
        // it ends, or, should this process end first, at the next publishing.
        const QString archiveFolder = QString::fromUtf8(info.PathBaza);
        m_publisher->BeginPoll(record->Serial(), archiveFolder);
        m_toPublish = PollToPublish{record->Serial(), archiveFolder};
        upDateBaza(node, &link, &m_netAccess, interactive ? 1 : 0, autoClose ? 1 : 0);
        if (m_givingUp)
            ClosePluginRun();  // the test was given up: so is the run it was followed by
    }
    m_inPollNode = false;
    m_frontEnd.SetBusyCursor(false);
    CheckLine();  // a run that ended inside its call (interactive, refused, given up)
    return PollStart::Started;
}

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
        m_link.Close();
        if (automatic)
            m_timerWorkTask.stop();
        const QString caption = automatic ? QString() : QStringLiteral("Удаленное соединение ") + record->Serial();
        if (!m_modem->Connect(record->PcPort(), record->TelephoneNumber(), caption)) {
            // Cancelled: automatic polling (or the schedule tick, for a manual
            // poll) stays stopped until the next tree build.
            m_timerOut.stop();
            m_currentIndex = index;
            m_polledSerial = record->Serial();
            ReportLineFault(QStringLiteral("модемное соединение с %1 через %2 не установлено")
                                .arg(record->TelephoneNumber(), record->PcPort()));
            return PollStart::ModemCancelled;
        }
        if (automatic) {
            m_frontEnd.FocusMain();
            result = PollNode(node, interactive);
            if (size_t(index) < m_deviceTimers.size())
                m_deviceTimers[size_t(index)].Request = false;
            m_timerWorkTask.start();
        } else {
            m_currentIndex = index;
            m_timerOut.stop();
            result = PollNode(node, interactive);
        }
    }
    m_modem->WithdrawDialOnShow();
    return result;
}

TNetPoller::PollStart TNetPoller::N3Click(QTreeWidgetItem* node, bool interactive)
{
    if (!m_netAccess)
        return PollStart::LineBusy;
    m_timerSetTask.stop();
    m_timerOut.start();
    const MeterRecord* record = RecordOf(node);
    PollStart result;
    if (record && record->Info().ConnectType == 2) {
        result = ModemConnectionStep(NodeIndex(node), node, false, interactive);
        if (result == PollStart::ModemCancelled)
            return result;
    } else {
        m_currentIndex = NodeIndex(node);
        m_timerOut.stop();
        result = PollNode(node, interactive);
    }
    // Nothing else frees the line after a manual poll whose port did not open.
    if (result == PollStart::PortFailed)
        m_timerNetAccess.start();
    m_timerSetTask.start();
    return result;
}

void TNetPoller::TimerWorkTaskTimer()
{
    // A run that ended (or was given up) since the last look is over before
    // anything else starts: its lineFreed comes first.
    CheckLine();
    if (m_stopped)
        return;  // the stop that came with that lineFreed
    if (m_pollStarter) {
        m_pollStarter();
        return;
    }
    int i = 0;
    while (size_t(i) < m_deviceTimers.size() && !m_deviceTimers[size_t(i)].Request)
        ++i;
    if (size_t(i) >= m_deviceTimers.size())
        return;
    QTreeWidgetItem* node = NodeAt(i);
    // Inside a poll's start (its meter test's loop) the line may read free
    // while that poll is not over.
    if (!LineFree() || m_modem->IsActiveWindow())
        return;  // the request waits for the next tick
    m_timerOut.stop();
    m_timerOut.start();
    m_currentIndex = i;
    m_deviceTimers[size_t(i)].Request = false;
    const MeterRecord* record = RecordOf(node);
    PollStart result;
    if (record && record->Info().ConnectType == 2) {
        result = ModemConnectionStep(i, node, true, false);
        if (result == PollStart::ModemCancelled) {
            emit pollStartsHalted();
            return;
        }
    } else {
        result = PollNode(node, false);
    }
    if (result == PollStart::PortFailed && m_retriesLineFaults) {
        // Nothing runs on a port that did not open: the line is freed at once
        // instead of by the watchdog an hour later, and the meter keeps its
        // "Auto" for its retry.
        m_timerOut.stop();
        m_timerNetAccess.start();
    }
    if (size_t(i) < m_deviceTimers.size())
        m_deviceTimers[size_t(i)].Request = false;
}

void TNetPoller::TimerOutTimer()
{
    m_timerOut.stop();
    if (m_netAccess)
        return;
    m_link.Close();
    const bool known = m_currentIndex >= 0 && size_t(m_currentIndex) < m_deviceTimers.size();
    if (known) {
        SDeviceTimer& e = m_deviceTimers[size_t(m_currentIndex)];
        if (e.Auto && !m_retriesLineFaults) {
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
    if (!m_pluginCalled) {
        // A port that did not open: no run holds the line.
        ClosePluginRun();
        m_timerNetAccess.start();
        return;
    }
    // The run ends as the plug-in is told and frees its line itself, before
    // anything else can start; the daemon tries the meter again after its back-off.
    if (m_retriesLineFaults)
        ReportLineFault(QStringLiteral("опрос не закончился за %1 с и прерван").arg(m_timerOut.interval() / 1000),
                        PollResult::GivenUp);
    m_health->GivenUp();
    ClosePluginRun();
    CheckLine();
    // A run that does not end when told keeps its line; it is told again later.
    if (m_pluginCalled && !m_netAccess)
        m_timerOut.start();
}

void TNetPoller::TimerNetAccessTimer()
{
    m_timerNetAccess.stop();
    // Never under a run: it frees its own line when it ends, and a line freed
    // under it would let the next poll open another port beside it.
    if (m_pluginCalled && !m_netAccess)
        return;
    m_netAccess = 1;
    CheckLine();
}

void TNetPoller::SilentRepetition(int inRow)
{
    // Only a poll's run is given up (a scan asks silent addresses on purpose), and once.
    if (m_noReplyLimit <= 0 || inRow < m_noReplyLimit || m_givingUp || !m_pluginCalled || m_netAccess)
        return;
    ReportLineFault(QStringLiteral("прибор не отвечает: %1 повторов подряд без ответа").arg(inRow), PollResult::Silent);
    GiveUp();
}

void TNetPoller::HoldLine()
{
    m_netAccess = 0;
    m_lineHeld = true;
}

void TNetPoller::CheckLine()
{
    if (!m_lineHeld || !LineFree())
        return;
    m_lineHeld = false;
    m_pluginCalled = false;
    m_lineWatch.stop();
    emit lineFreed();
}

void TNetPoller::ClosePluginRun()
{
    if (m_currentIndex < 0 || size_t(m_currentIndex) >= m_deviceTimers.size())
        return;
    const auto upDateClose = reinterpret_cast<TUpDateCloseProc>(
        m_libraries.Resolve(m_deviceTimers[size_t(m_currentIndex)].DeviceType, "UpDateClose"));
    if (upDateClose)
        upDateClose();
}

void TNetPoller::GiveUp()
{
    m_givingUp = true;
    m_health->GivenUp();
    m_link.Close();
    ClosePluginRun();
    CheckLine();
}

void TNetPoller::Stop()
{
    m_stopped = true;
    m_health->GivenUp();  // a poll under way ends given up
    StopSchedule();
    m_timerNetAccess.stop();
    m_timerOut.stop();
    m_link.Close();
    m_netAccess = 1;
    CheckLine();
    PublishFinishedPoll();  // the broker's share stays queued for the next start
}

void TNetPoller::StopSchedule()
{
    m_timerSetTask.stop();
    m_timerWorkTask.stop();
}

void TNetPoller::StopPollStarts() { m_timerWorkTask.stop(); }

void TNetPoller::ResumePollStarts() { m_timerWorkTask.start(); }

void TNetPoller::RequestPoll(int index)
{
    if (index >= 0 && size_t(index) < m_deviceTimers.size())
        m_deviceTimers[size_t(index)].Request = true;
}

void TNetPoller::ClearRequest(int index)
{
    if (index >= 0 && size_t(index) < m_deviceTimers.size())
        m_deviceTimers[size_t(index)].Request = false;
}

void TNetPoller::FreeLineLater() { m_timerNetAccess.start(); }

template <class Self>
auto& TNetPoller::TimerOf(Self& self, PollTimer which)
{
    switch (which) {
    case PollTimer::NetAccess: return self.m_timerNetAccess;
    case PollTimer::SetTask: return self.m_timerSetTask;
    case PollTimer::WorkTask: return self.m_timerWorkTask;
    case PollTimer::Out: break;
    }
    return self.m_timerOut;
}

const QTimer& TNetPoller::Timer(PollTimer which) const { return TimerOf(*this, which); }

void TNetPoller::SetInterval(PollTimer which, int ms) { TimerOf(*this, which).setInterval(ms); }

bool TNetPoller::OwnSchedule()
{
    if (m_scheduleLock && m_scheduleLock->Acquired())
        return true;
    const bool first = !m_scheduleLock;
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
    ScheduleTick(m_deviceTimers, Clock());
}

MenuItems TNetPoller::MenuFor(const QTreeWidgetItem* node) const
{
    MenuItems items;
    const int image = NodeImage(node);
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
    if (!record || p < 0 || size_t(p) >= m_deviceTimers.size())
        return;
    TIniFile& reg = m_settings.Register();
    const QString s = record->Serial();
    reg.WriteBool(s, QStringLiteral("Auto"), v.Auto);
    reg.WriteBool(s, QStringLiteral("StepHour"), v.StepHour);
    reg.WriteBool(s, QStringLiteral("StepDay"), v.StepDay);
    reg.WriteBool(s, QStringLiteral("AutoClose"), v.AutoClose);
    reg.WriteString(s, QStringLiteral("Hour"), v.Hour);
    reg.WriteString(s, QStringLiteral("DayHour"), v.DayHour);
    reg.WriteBool(s, QStringLiteral("HourLog"), v.HourLog);

    SDeviceTimer& e = m_deviceTimers[size_t(p)];
    e.Auto = reg.ReadBool(s, QStringLiteral("Auto"), false);
    e.AutoClose = reg.ReadBool(s, QStringLiteral("AutoClose"), true);
    e.HourLog = reg.ReadBool(s, QStringLiteral("HourLog"), false);
    record->SetHourLog(e.HourLog);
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
    DeleteMeterFromRegister(m_settings.Settings(), m_settings.Register(), m_keys.at(p),
                            record ? std::optional<QString>(record->Serial()) : std::nullopt);
}

void TNetPoller::EraseRegister()
{
    m_settings.Settings().EraseSection(ProgramSettings::DevisesSection());
    for (const QString& k : m_keys)
        m_settings.Register().EraseSection(k);
}

bool TNetPoller::AddMeter(const FoundMeter& meter)
{
    const int type = meter.DeviceType & 0xFF;
    if (!m_libraries.Load(type, PluginFile(QString::number(type)))) {
        m_questions.ShowMessage(QStringLiteral("Не найдена библиотека!"), QStringLiteral("Ошибка"));
        return false;
    }
    AddMeterToRegister(m_settings.Settings(), m_settings.Register(), meter);
    return true;
}

void TNetPoller::WriteBack() { m_settings.WriteBack(m_netMasterAddress); }

// Only a poll's own line counts: a scan or the modem dialog has its own handling.
void TNetPoller::LineFailed(const QString& why)
{
    if (!m_inPollNode && (m_netAccess || !m_pluginCalled))
        return;
    ReportLineFault(why);
}

void TNetPoller::ReportLineFault(const QString& why, PollResult kind)
{
    m_lineFault = why;
    m_health->Fault(m_polledSerial, kind, why);
    emit lineFault(m_polledSerial, why);
}

bool TNetPoller::PublishFinishedPoll()
{
    if (!m_toPublish || !LineFree())
        return false;
    const PollToPublish poll = *std::exchange(m_toPublish, std::nullopt);
    m_publisher->PublishAfterPoll(poll.serial, poll.archiveFolder);
    return true;
}

#include "TVgDevice_1WorkBaza.h"

#include "ArchiveFiles.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "MeterType.h"
#include "RecordDecoding.h"
#include "LineErrorText.h"

#include <QDateTime>
#include <cstring>

using namespace K57;

namespace {

enum { kCurrentStage = 0, kCurrentDone = 2, kHourlyStage = 3, kDailyStage = 4, kEventStage = 5 };

QString AreaText(ArchiveKind kind)
{
    switch (kind) {
    case ArchiveKind::Hourly: return QStringLiteral("Чтение часового архива");
    case ArchiveKind::Daily: return QStringLiteral("Чтение суточного архива");
    case ArchiveKind::Events: return QStringLiteral("Чтение архива событий");
    case ArchiveKind::Current: break;
    }
    return {};
}

// Bytes of a reply body.
int BodySize(int Size) { return Size - 5; }

}  // namespace

TVgDevice_1WorkBaza::TVgDevice_1WorkBaza(int passwordIntervalMs) : m_net(passwordIntervalMs)
{
    // A meter that refuses the password answers no request: the run ends
    // instead of repeating requests that stay unanswered.
    m_net.OnPasswordRefused = [this] { Fail(QStringLiteral("Пароль не принят")); };
}

TVgDevice_1WorkBaza::~TVgDevice_1WorkBaza() = default;

void TVgDevice_1WorkBaza::Prepare(const Meter& meter, TVgNetCommunication* link, uint8_t* netAccess,
                                  bool closeWhenDone)
{
    m_meter = meter;
    m_link = link;
    m_netAccess = netAccess;
    m_closeWhenDone = closeWhenDone;
    m_net.SetLink(link);
    m_link->ToStop(false);  // a stop flag the host left set must not swallow the first request
    m_stage = kCurrentStage;
    m_running = true;
}

void TVgDevice_1WorkBaza::SetStatus(const QString& text) { emit statusText(text); }

void TVgDevice_1WorkBaza::Repetition(int Namber) { emit repetitions(Namber); }

// The port went away, a connection was refused or dropped, or a request went
// unanswered without repetition: nothing more can come, so the run ends here
// with what it has appended and frees the line.
void TVgDevice_1WorkBaza::LineError(int) { Fail(LineErrorText(*m_link)); }

void TVgDevice_1WorkBaza::NextStage()
{
    if (!m_running)
        return;
    m_link->OnRepetition = {this, &TVgDevice_1WorkBaza::Repetition};
    m_link->OnError = {this, &TVgDevice_1WorkBaza::LineError};
    m_link->SetAccess(false);
    // A line lost before the run began (during the meter test) is not asked anything.
    if (!m_link->GetOpened() && m_stage == kCurrentStage) {
        Fail(LineErrorText(*m_link));
        return;
    }
    try {
        switch (m_stage) {
        case kCurrentStage:
            emit progressValue(0);
            m_currentStep = 0;
            m_current = {};
            m_link->OnReceiver = {this, &TVgDevice_1WorkBaza::ReadCurrent};
            m_stage = kCurrentDone;
            ReadCurrent(nullptr, 0);
            break;
        case kCurrentDone: {
            DbfTable table(ArchiveFiles::TablePath(m_meter.PathBaza, m_meter.Serial, ArchiveKind::Current), DbfTable::Mode::Append);
            AppendCurrent(table, m_current, QDateTime::currentDateTime());
            if (m_meter.HourLog)
                StartArea(ArchiveKind::Hourly, kHourlyStage);
            else
                StartArea(ArchiveKind::Daily, kDailyStage);
            break;
        }
        case kHourlyStage:
            AppendArea();
            StartArea(ArchiveKind::Daily, kDailyStage);
            break;
        case kDailyStage:
            AppendArea();
            StartArea(ArchiveKind::Events, kEventStage);
            break;
        case kEventStage:
            AppendArea();
            End(QStringLiteral("Чтение завершено"));
            break;
        }
    } catch (const DbfError& e) {
        Fail(QString::fromUtf8(e.what()));
    }
}

// --- current readings --------------------------------------------------------

void TVgDevice_1WorkBaza::AskText(int parameter, int nextStep, const QString& state)
{
    emit stateText(state);
    m_currentStep = nextStep;
    m_net.SetParameter(uint8_t(parameter));
    m_net.RequestParameterText();
}

void TVgDevice_1WorkBaza::AskNumber(int parameter, int nextStep, const QString& state)
{
    emit stateText(state);
    m_currentStep = nextStep;
    m_net.SetParameter(uint8_t(parameter));
    m_net.RequestParameter();
}

void TVgDevice_1WorkBaza::ReadCurrent(uint8_t* Buf, int Size)
{
    const bool wide = IsNewLayout(Settings.Version);
    const bool mass = Settings.MassSelector != 0;
    const QString totalText = mass ? QStringLiteral("Полный расход (массовый).") : QStringLiteral("Полный расход (объемный).");
    auto number = [&] { return TextNumber(TK57Net::BodyText(Buf, Size)); };
    auto body = [&] { return TK57Net::Body(Buf); };
    // Numeric replies must carry the bytes they are read for; a short one is asked again.
    auto shortReply = [&](int bytes) {
        if (BodySize(Size) >= bytes)
            return false;
        m_net.RequestParameter();
        return true;
    };

    switch (m_currentStep) {
    case 0: {
        const QString text = QStringLiteral("Текущее состояние");
        m_net.ForgetPassword();
        emit stateText(text);
        SetStatus(text);
        m_currentStep = 1;
        m_net.RequestState();
        break;
    }
    case 1:
        m_current.Condition = TK57Net::BodyText(Buf, Size);
        AskText(41, 2, QStringLiteral("Напряжение питания"));
        break;
    case 2:
        m_current.V = number();
        if (wide) {
            m_current.T = 0;
            AskText(42, 4, QStringLiteral("Температура датчика 1"));
        } else {
            AskText(40, 3, QStringLiteral("Температура"));
        }
        break;
    case 3:
        m_current.T = number();
        AskText(42, 4, QStringLiteral("Температура датчика 1"));
        break;
    case 4:
        m_current.T1 = number();
        AskText(43, 5, QStringLiteral("Температура датчика 2"));
        break;
    case 5:
        m_current.T2 = number();
        if (mass)
            AskText(48, 6, QStringLiteral("Расход (массовый)."));
        else
            AskText(45, 6, QStringLiteral("Расход (объемный)."));
        break;
    case 6:
        m_current.UM = number();
        if (wide)
            AskNumber(mass ? 8 : 7, 8, totalText);
        else
            AskText(mass ? 62 : 46, 7, totalText);
        break;
    case 7:
        m_current.AllUM = number();  // the text part; the numeric part is added next
        AskNumber(mass ? 8 : 7, 8, totalText);
        break;
    case 8:
        if (shortReply(wide ? 7 : 4))
            break;
        m_current.AllUM = DecodeTotal(body(), TotalKind::VolumeOrMass, Settings.Version, wide ? 0 : m_current.AllUM);
        AskText(50, 9, QStringLiteral("Енергия"));
        break;
    case 9:
        m_current.E = number();
        if (wide)
            AskNumber(9, 11, QStringLiteral("Полная энергия"));
        else
            AskText(63, 10, QStringLiteral("Полная энергия"));
        break;
    case 10:
        m_current.AllE = number();
        AskNumber(9, 11, QStringLiteral("Полная энергия"));
        break;
    case 11:
        if (shortReply(wide ? 7 : 4))
            break;
        m_current.AllE = DecodeTotal(body(), TotalKind::Energy, Settings.Version, wide ? 0 : m_current.AllE) *
                         EnergyFactor(Settings.Type);
        AskNumber(5, 12, QStringLiteral("Приборное время"));
        break;
    case 12:
        if (shortReply(4))
            break;
        m_current.Clock = BodyU32(body());
        AskNumber(6, 13, QStringLiteral("Время наработки"));
        break;
    case 13: {
        if (shortReply(4))
            break;
        const uint32_t value = BodyU32(body());
        // From 1.75 on the meter gives the moment its count began.
        m_current.WorkTime = !wide ? value : value > m_current.Clock ? 0 : m_current.Clock - value;
        NextStage();
        break;
    }
    default:
        NextStage();
        break;
    }
}

// --- archive areas -----------------------------------------------------------

void TVgDevice_1WorkBaza::StartArea(ArchiveKind kind, int nextStage)
{
    m_kind = kind;
    m_area = AreaOf(kind, Settings.Version);

    m_table = std::make_unique<DbfTable>(ArchiveFiles::TablePath(m_meter.PathBaza, m_meter.Serial, kind),
                                         DbfTable::Mode::Append);
    m_table->RequireFields({"PFLASH"});
    m_table->Last();
    const uint32_t stored = m_table->RecordCount() ? uint32_t(m_table->AsInteger("PFLASH")) : 0;

    // A missing or unreadable image leaves every record to the meter.
    m_image.close();
    if (!ArchiveFiles::OpenImage(m_image, ArchiveFiles::ImagePath(m_meter.PathBaza, m_meter.Serial), false))
        m_image.setFileName(QString());
    m_fromMeter = false;

    m_link->OnReceiver = {this, &TVgDevice_1WorkBaza::ReadArchive};
    m_recordCount = 0;
    emit progressRange(m_area.base, m_area.top);
    emit progressValue(int(stored));

    // Resume after the last stored record; an empty table starts at the base.
    if (stored != 0) {
        const uint32_t next = stored + m_area.recordSize;
        m_startAddress = next > m_area.top ? m_area.base : uint16_t(next);
        m_freshStart = false;
    } else {
        m_startAddress = m_area.base;
        m_freshStart = true;
    }
    m_archiveStep = 0;
    m_stage = nextStage;
    emit stateText(AreaText(kind));
    SetStatus(AreaText(kind));
    ReadArchive(nullptr, 0);
}

void TVgDevice_1WorkBaza::AppendArea()
{
    if (m_kind == ArchiveKind::Events)
        AppendEvents(*m_table, m_records.data(), m_recordCount, m_startAddress, m_area);
    else
        AppendArchive(*m_table, m_kind, m_records.data(), m_recordCount, m_startAddress, m_area, m_meterClock,
                      Settings.Version, Settings.Type);
    m_table.reset();
}

void TVgDevice_1WorkBaza::ReadArchive(uint8_t* Buf, int Size)
{
    switch (m_archiveStep) {
    case 0:
        m_net.SetParameter(5);
        m_archiveStep = 1;
        m_net.RequestParameter();
        break;
    case 1:
        if (BodySize(Size) < 4) {
            m_net.RequestParameter();
            break;
        }
        m_meterClock = BodyU32(TK57Net::Body(Buf));
        m_address = m_startAddress;
        m_net.SetRecordSize(m_area.recordSize);
        m_archiveStep = 2;
        Fetch();
        break;
    case 2:
        if (BodySize(Size) < m_area.recordSize) {
            m_net.RequestMemory();
            break;
        }
        if (Arrived(TK57Net::Body(Buf), true))
            Fetch();
        break;
    case 3:
        // The slot after an empty base slot of a fresh table.
        if (BodySize(Size) < 1 || TK57Net::Body(Buf)[0] == 0) {
            NextStage();
            break;
        }
        m_freshStart = false;
        m_startAddress = m_address;
        m_recordCount = 0;
        m_archiveStep = 0;
        ReadArchive(nullptr, 0);
        break;
    }
}

// Takes records from the image file while it has them, then asks the meter.
void TVgDevice_1WorkBaza::Fetch()
{
    uint8_t record[16];
    while (!m_fromMeter && m_image.isOpen()) {
        if (!m_image.seek(m_address) || m_image.read(reinterpret_cast<char*>(record), m_area.recordSize) !=
                                            m_area.recordSize) {
            m_fromMeter = true;
            break;
        }
        if (!Arrived(record, false))
            return;
    }
    m_net.SetAddress(m_address);
    m_net.RequestMemory();
}

// Handles one record; true when the next record is to be fetched.
bool TVgDevice_1WorkBaza::Arrived(const uint8_t* record, bool fromMeter)
{
    const int size = m_area.recordSize;
    std::memcpy(m_records.data() + m_recordCount * size, record, size);
    if (fromMeter && m_image.isOpen()) {
        // The record and the end mark after it in one write, so that a kill
        // never leaves the record without its end mark.
        QByteArray bytes(reinterpret_cast<const char*>(record), size);
        if (record[0] != 0)
            bytes.append('\0');
        if (!m_image.seek(m_address) || m_image.write(bytes) != bytes.size() || !m_image.flush())
            m_image.close();  // the image is a cache: without it the meter is asked
    }
    if (!fromMeter && record[0] == 0) {
        m_fromMeter = true;  // the image holds nothing more: ask the meter for this slot
        return true;
    }
    if (record[0] != 0) {
        ++m_recordCount;
        // A ring without an empty slot ends after one lap.
        if (m_recordCount >= m_area.Slots()) {
            NextStage();
            return false;
        }
        Advance();
        return true;
    }
    if (!m_freshStart) {
        NextStage();
        return false;
    }
    // A fresh table whose base slot is empty: look at the next slot.
    m_archiveStep = 3;
    Advance();
    m_net.SetAddress(m_address);
    m_net.RequestMemory();
    return false;
}

void TVgDevice_1WorkBaza::Advance()
{
    m_address = m_area.Next(m_address);
    emit progressValue(m_address);
}

// --- end of a run ------------------------------------------------------------

// Nothing of an ended run stays on the host's link: the request in transit is
// abandoned (its reply and its repetitions go nowhere) and the run's handlers
// are removed, so the host's own requests repeat and raise their events as
// they would on a fresh link.
void TVgDevice_1WorkBaza::Detach()
{
    m_link->Abandon();
    m_link->OnReceiver = nullptr;
    m_link->OnRepetition = nullptr;
    if (m_link->OnError == decltype(m_link->OnError)(this, &TVgDevice_1WorkBaza::LineError))
        m_link->OnError = nullptr;
}

void TVgDevice_1WorkBaza::End(const QString& status)
{
    Detach();
    emit finished();
    SetStatus(status);
    Release();
}

void TVgDevice_1WorkBaza::Abort()
{
    if (!m_running)
        return;
    Detach();
    emit finished();
    SetStatus(QStringLiteral("Чтение прервано"));
    Release();
}

void TVgDevice_1WorkBaza::Fail(const QString& why)
{
    Detach();
    emit stateText(why);
    SetStatus(why);
    Release();
}

// Closes the run's files and frees the line; the line is free last. A run
// without a flag of its own (an interactive one) leaves that to its caller.
void TVgDevice_1WorkBaza::Release()
{
    m_image.close();
    m_table.reset();
    m_running = false;
    if (m_closeWhenDone)
        m_link->Close();
    if (m_netAccess)
        *m_netAccess = 1;
}

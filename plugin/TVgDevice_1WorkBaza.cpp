#include "TVgDevice_1WorkBaza.h"

#include "ArchiveFiles.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "MeterType.h"
#include "RecordDecoding.h"
#include "LineErrorText.h"

#include <QDateTime>
#include <cstring>
#include <iterator>

using namespace K57;

namespace {

enum { kCurrentStage = 0, kCurrentDone = 2, kHourlyStage = 3, kDailyStage = 4, kEventStage = 5 };

// The archive areas in reading order, each with the stage that reads it.
struct AreaStage {
    ArchiveKind kind;
    int stage;
};
constexpr AreaStage kAreaStages[] = {
    {ArchiveKind::Hourly, kHourlyStage},
    {ArchiveKind::Daily, kDailyStage},
    {ArchiveKind::Events, kEventStage},
};
constexpr int kAreaCount = int(std::size(kAreaStages));

// Steps of an archive area: its clock, then its records; a probe is the look
// at the slot after an empty one (RingWalk).
enum { kAskClock, kClock, kRecord, kProbe, kSurvey };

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

// A reply of the current-readings sequence, read the way its step needs it.
struct CurrentReply {
    uint8_t* Buf;
    int Size;
    const TDevice1Settings& settings;
    bool wide;  // version 1.75 and later
    QByteArray Text() const { return TK57Net::BodyText(Buf, Size); }
    double Number() const { return TextNumber(Text()); }
    const uint8_t* Body() const { return TK57Net::Body(Buf); }
};

// What a step asks for: the state (0x01), a parameter as text (0x0E) or as a number (0x0C).
enum class Ask { State, Text, Number };

// One request of the current readings and where its reply goes.
struct CurrentStep {
    Ask ask;
    uint8_t volume, mass;    // the parameter for a volume and for a mass meter
    bool olderOnly;          // asked below version 1.75 only
    int olderBytes, bytes;   // a numeric reply's body must hold this many bytes (below 1.75, from 1.75)
    const char* state;       // the progress dialog's state line while the request is out
    const char* massState;   // the state line for a mass meter, when it differs
    void (*keep)(CurrentValues& v, const CurrentReply& r);
};

// The current readings, one request a row in the order sent. A row's reply
// is kept before the next row is asked; from version 1.75 on the rows for
// older meters are passed over (their values stay 0). A numeric reply
// shorter than its row needs is asked again.
const CurrentStep kCurrentSteps[] = {
    {Ask::State, 0, 0, false, 0, 0, "Текущее состояние", nullptr,
     [](CurrentValues& v, const CurrentReply& r) { v.Condition = r.Text(); }},
    {Ask::Text, 41, 41, false, 0, 0, "Напряжение питания", nullptr,
     [](CurrentValues& v, const CurrentReply& r) { v.V = r.Number(); }},
    {Ask::Text, 40, 40, true, 0, 0, "Температура", nullptr,
     [](CurrentValues& v, const CurrentReply& r) { v.T = r.Number(); }},
    {Ask::Text, 42, 42, false, 0, 0, "Температура датчика 1", nullptr,
     [](CurrentValues& v, const CurrentReply& r) { v.T1 = r.Number(); }},
    {Ask::Text, 43, 43, false, 0, 0, "Температура датчика 2", nullptr,
     [](CurrentValues& v, const CurrentReply& r) { v.T2 = r.Number(); }},
    {Ask::Text, 45, 48, false, 0, 0, "Расход (объемный).", "Расход (массовый).",
     [](CurrentValues& v, const CurrentReply& r) { v.UM = r.Number(); }},
    // The total's text part; the numeric part is added by the next row.
    {Ask::Text, 46, 62, true, 0, 0, "Полный расход (объемный).", "Полный расход (массовый).",
     [](CurrentValues& v, const CurrentReply& r) { v.AllUM = r.Number(); }},
    {Ask::Number, 7, 8, false, 4, 7, "Полный расход (объемный).", "Полный расход (массовый).",
     [](CurrentValues& v, const CurrentReply& r) {
         v.AllUM = DecodeTotal(r.Body(), TotalKind::VolumeOrMass, r.settings.Version, v.AllUM);
     }},
    {Ask::Text, 50, 50, false, 0, 0, "Энергия", nullptr,
     [](CurrentValues& v, const CurrentReply& r) { v.E = r.Number(); }},
    {Ask::Text, 63, 63, true, 0, 0, "Полная энергия", nullptr,
     [](CurrentValues& v, const CurrentReply& r) { v.AllE = r.Number(); }},
    {Ask::Number, 9, 9, false, 4, 7, "Полная энергия", nullptr,
     [](CurrentValues& v, const CurrentReply& r) {
         v.AllE = DecodeTotal(r.Body(), TotalKind::Energy, r.settings.Version, v.AllE) * EnergyFactor(r.settings.Type);
     }},
    {Ask::Number, 5, 5, false, 4, 4, "Приборное время", nullptr,
     [](CurrentValues& v, const CurrentReply& r) { v.Clock = BodyU32(r.Body()); }},
    // From 1.75 on the meter gives the moment its count began.
    {Ask::Number, 6, 6, false, 4, 4, "Время наработки", nullptr,
     [](CurrentValues& v, const CurrentReply& r) {
         const uint32_t value = BodyU32(r.Body());
         v.WorkTime = !r.wide ? value : value > v.Clock ? 0 : v.Clock - value;
     }},
};
constexpr int kCurrentStepCount = int(std::size(kCurrentSteps));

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
    if (!m_lease)
        m_lease.emplace(*m_link);
    m_lease->Set(m_link->OnRepetition, {this, &TVgDevice_1WorkBaza::Repetition})
        .Set(m_link->OnError, {this, &TVgDevice_1WorkBaza::LineError});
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
            m_current = {};
            m_lease->Set(m_link->OnReceiver, {this, &TVgDevice_1WorkBaza::ReadCurrent});
            m_stage = kCurrentDone;
            m_net.ForgetPassword();  // a run begins with the password
            AskCurrent(0);
            break;
        case kCurrentDone: {
            DbfTable table(ArchiveFiles::TablePath(m_meter.PathBaza, m_meter.Serial, ArchiveKind::Current), DbfTable::Mode::Append);
            AppendCurrent(table, m_current, QDateTime::currentDateTime());
            StartArea(m_meter.HourLog ? 0 : 1);  // without HourLog the hourly area is passed over
            break;
        }
        default:  // an area's stage
            AppendArea();
            if (m_areaIndex + 1 < kAreaCount)
                StartArea(m_areaIndex + 1);
            else
                End(QStringLiteral("Чтение завершено"));
            break;
        }
    } catch (const DbfError& e) {
        Fail(QString::fromUtf8(e.what()));
    }
}

// --- current readings --------------------------------------------------------

void TVgDevice_1WorkBaza::ReadCurrent(uint8_t* Buf, int Size)
{
    const bool wide = IsNewLayout(Settings.Version);
    const CurrentStep& step = kCurrentSteps[m_currentStep];
    if (AskedAgain(Size, wide ? step.bytes : step.olderBytes))
        return;
    step.keep(m_current, CurrentReply{Buf, Size, Settings, wide});
    AskCurrent(m_currentStep + 1);
}

// Asks for the row `step`, or the first one after it that this meter's
// generation has; after the last row the stage ends.
void TVgDevice_1WorkBaza::AskCurrent(int step)
{
    const bool wide = IsNewLayout(Settings.Version);
    while (step < kCurrentStepCount && wide && kCurrentSteps[step].olderOnly)
        ++step;
    if (step == kCurrentStepCount) {
        NextStage();
        return;
    }
    m_currentStep = step;
    const CurrentStep& row = kCurrentSteps[step];
    const bool mass = Settings.MassSelector != 0;
    const QString state = QString::fromUtf8(mass && row.massState ? row.massState : row.state);
    emit stateText(state);
    if (step == 0)
        SetStatus(state);  // the run's first state also goes to the host's status label
    m_net.SetParameter(mass ? row.mass : row.volume);
    switch (row.ask) {
    case Ask::State: m_net.RequestState(); break;
    case Ask::Text: m_net.RequestParameterText(); break;
    case Ask::Number: m_net.RequestParameter(); break;
    }
}

// A numeric reply must carry the bytes it is read for; a short one is asked
// again. True when it was.
bool TVgDevice_1WorkBaza::AskedAgain(int Size, int bytes)
{
    if (bytes == 0 || BodySize(Size) >= bytes)
        return false;
    m_net.RequestParameter();
    return true;
}

// --- archive areas -----------------------------------------------------------

void TVgDevice_1WorkBaza::StartArea(int area)
{
    const ArchiveKind kind = kAreaStages[area].kind;
    m_areaIndex = area;
    m_area = AreaOf(kind, Settings.Version);

    m_table = std::make_unique<DbfTable>(ArchiveFiles::TablePath(m_meter.PathBaza, m_meter.Serial, kind),
                                         DbfTable::Mode::Append);
    m_table->RequireFields({"PFLASH"});
    m_table->Last();
    const uint32_t stored = m_table->RecordCount() ? uint32_t(m_table->AsInteger("PFLASH")) : 0;

    m_source.Begin(ArchiveFiles::ImagePath(m_meter.PathBaza, m_meter.Serial), m_area);
    m_lease->Set(m_link->OnReceiver, {this, &TVgDevice_1WorkBaza::ReadArchive});
    emit progressRange(m_area.base, m_area.top);
    emit progressValue(int(stored));
    m_walk = RingWalk(m_area, stored);
    m_archiveStep = kAskClock;
    m_doubted.clear();
    m_stage = kAreaStages[area].stage;
    emit stateText(AreaText(kind));
    SetStatus(AreaText(kind));
    ReadArchive(nullptr, 0);
}

void TVgDevice_1WorkBaza::AppendArea()
{
    const ArchiveKind kind = kAreaStages[m_areaIndex].kind;
    if (kind == ArchiveKind::Events)
        AppendEvents(*m_table, m_records.data(), m_walk.Count(), m_walk.Start(), m_area);
    else
        AppendArchive(*m_table, kind, m_records.data(), m_walk.Count(), m_walk.Start(), m_area, m_meterClock,
                      Settings.Version, Settings.Type);
    m_table.reset();
}

void TVgDevice_1WorkBaza::ReadArchive(uint8_t* Buf, int Size)
{
    switch (m_archiveStep) {
    case kAskClock:
        m_archiveStep = kClock;
        m_net.SetParameter(5);
        m_net.RequestParameter();
        break;
    case kClock:
        if (AskedAgain(Size, 4))
            break;
        m_meterClock = BodyU32(TK57Net::Body(Buf));
        m_archiveStep = kRecord;
        Fetch();
        break;
    case kRecord:
        if (BodySize(Size) < m_area.recordSize || !Confirmed(TK57Net::Body(Buf))) {
            m_source.Ask(m_walk.Address());
            break;
        }
        m_source.Keep(m_walk.Address(), TK57Net::Body(Buf));
        if (Collect(TK57Net::Body(Buf)))
            Fetch();
        break;
    case kProbe:
        Walk(m_walk.Probed(BodySize(Size) >= 1 && TK57Net::Body(Buf)[0] != 0));
        break;
    case kSurvey: {
        const int count = m_walk.SurveySlots();
        if (BodySize(Size) < count * m_area.recordSize) {
            m_source.AskSlots(m_walk.Address(), count);
            break;
        }
        int first = 0;
        while (first < count && TK57Net::Body(Buf)[first * m_area.recordSize] == 0)
            ++first;
        Walk(m_walk.Surveyed(first < count ? first : -1));
        break;
    }
    }
}

// After a probe or a survey: a record found there is the ring's oldest, and the
// area is read again from it after a new clock; more slots may be surveyed.
void TVgDevice_1WorkBaza::Walk(RingWalk::Then then)
{
    switch (then) {
    case RingWalk::Then::Next:
        m_archiveStep = kAskClock;
        ReadArchive(nullptr, 0);
        break;
    case RingWalk::Then::Survey:
        m_archiveStep = kSurvey;
        m_source.AskSlots(m_walk.Address(), m_walk.SurveySlots());
        break;
    case RingWalk::Then::Probe:
    case RingWalk::Then::End:
        NextStage();
        break;
    }
}

// A record the meter cannot hold (noise that passed the link's checks reads
// as one) is asked again, and taken when two reads in a row give the same
// bytes: then it is what the meter holds. True when the record is taken.
bool TVgDevice_1WorkBaza::Confirmed(const uint8_t* record)
{
    const int size = m_area.recordSize;
    const uint8_t* previous = m_walk.Count() > 0 ? m_records.data() + (m_walk.Count() - 1) * size : nullptr;
    const QByteArray bytes(reinterpret_cast<const char*>(record), size);
    if (record[0] == 0 || RecordPlausible(record, kAreaStages[m_areaIndex].kind, Settings.Version, previous)
        || bytes == m_doubted) {
        m_doubted.clear();
        return true;
    }
    m_doubted = bytes;
    return false;
}

// Takes records from the image while it has them; the first one it has not
// is asked from the meter, and its reply comes back to ReadArchive.
void TVgDevice_1WorkBaza::Fetch()
{
    uint8_t record[ArchiveRecordSource::kMaxRecordSize];
    while (m_source.Fetch(m_walk.Address(), record))
        if (!Collect(record))
            return;
}

// The record of the walk's slot; true when the next one is to be fetched.
bool TVgDevice_1WorkBaza::Collect(const uint8_t* record)
{
    const bool holdsRecord = record[0] != 0;
    if (holdsRecord)
        std::memcpy(m_records.data() + m_walk.Count() * m_area.recordSize, record, m_area.recordSize);
    const RingWalk::Then then = m_walk.Read(holdsRecord);
    if (then == RingWalk::Then::End) {
        NextStage();
        return false;
    }
    emit progressValue(m_walk.Address());
    if (then == RingWalk::Then::Next)
        return true;
    m_archiveStep = kProbe;
    m_source.Ask(m_walk.Address());
    return false;
}

// --- end of a run ------------------------------------------------------------

// Nothing of an ended run stays on the host's link: the request in transit is
// abandoned (its reply and its repetitions go nowhere) and the link's events
// get back the handlers the host had before the run.
void TVgDevice_1WorkBaza::Detach()
{
    m_link->Abandon();
    m_net.CancelPending();
    m_lease.reset();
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
    m_source.Close();
    m_table.reset();
    m_running = false;
    if (m_closeWhenDone)
        m_link->Close();
    if (m_netAccess)
        *m_netAccess = 1;
}

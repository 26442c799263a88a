// TVgDevice_1WorkBaza: one reading run of a meter. Reads the current readings
// into table C, then the hourly (when asked), daily and event archives from
// the record after the last one stored, into tables H, D and M. The run is
// driven by the link's reply events: each handler sends the next request and
// each stage ends by starting the next. The current readings are a table of
// requests walked one reply at a time; an archive area is a RingWalk over
// records that an ArchiveRecordSource takes from the memory image file or
// asks the meter for.
#pragma once

#include "ArchiveAppend.h"
#include "ArchiveRecordSource.h"
#include "Device1Settings.h"
#include "RingArea.h"
#include "RingWalk.h"
#include "TK57Net.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class DbfTable;

class TVgDevice_1WorkBaza : public QObject {
    Q_OBJECT
public:
    explicit TVgDevice_1WorkBaza(int passwordIntervalMs = TK57Net::kPasswordIntervalMs);
    ~TVgDevice_1WorkBaza() override;

    // Loaded by TestDevice before every run.
    TDevice1Settings Settings;

    struct Meter {
        QString Serial;
        QString PathBaza;
        bool HourLog = false;
    };
    // Takes the meter and the host's link and flag for the run to come. Without
    // a flag (nullptr) the caller frees the line itself when the run has ended.
    void Prepare(const Meter& meter, TVgNetCommunication* link, uint8_t* netAccess, bool closeWhenDone);
    // Starts the run (stage 0) and moves it from stage to stage.
    void NextStage();
    // "Прервать" and the host's give-up: the run stops for good, leaves nothing
    // on the link and frees the line.
    void Abort();
    bool Running() const { return m_running; }
    int Stage() const { return m_stage; }

signals:
    void stateText(const QString& text);      // the progress dialog's state line
    void statusText(const QString& text);     // the host's status label
    void progressRange(int minimum, int maximum);
    void progressValue(int value);
    void repetitions(int count);
    void finished();                          // the progress dialog closes

private:
    static constexpr int kBufferSize = 12000;

    void ReadCurrent(uint8_t* Buf, int Size);
    void ReadArchive(uint8_t* Buf, int Size);
    void Repetition(int Namber);
    void LineError(int Namber);

    void AskCurrent(int step);
    bool AskedAgain(int Size, int bytes);
    void StartArea(int area);
    void AppendArea();
    void Fetch();
    bool Collect(const uint8_t* record);
    bool Confirmed(const uint8_t* record);
    void Walk(K57::RingWalk::Then then);
    void End(const QString& status);
    void Fail(const QString& why);
    void Detach();
    void Release();
    void SetStatus(const QString& text);

    TK57Net m_net;
    Meter m_meter;
    TVgNetCommunication* m_link = nullptr;
    std::optional<LinkLease> m_lease;  // the run's handlers on the link while it runs
    uint8_t* m_netAccess = nullptr;
    bool m_closeWhenDone = false;
    bool m_running = false;
    int m_stage = 0;

    // Current readings: the step whose reply is awaited.
    int m_currentStep = 0;
    K57::CurrentValues m_current;

    // Archive stage: the area, where its records come from, the walk over its
    // ring, and the records collected.
    int m_areaIndex = 0;
    K57::RingArea m_area;
    std::unique_ptr<DbfTable> m_table;
    K57::ArchiveRecordSource m_source{m_net};
    K57::RingWalk m_walk;
    int m_archiveStep = 0;
    QByteArray m_doubted;  // a record the meter cannot hold, read once: asked again
    uint32_t m_meterClock = 0;
    std::array<uint8_t, kBufferSize> m_records{};
};

// TVgDevice_1WorkBaza: one reading run of a meter. Reads the current readings
// into table C, then the hourly (when asked), daily and event archives from
// the record after the last one stored, into tables H, D and M. The run is
// driven by the link's reply events: each handler sends the next request and
// each stage ends by starting the next. Records read from the meter are kept
// in the meter's memory image file, so a run after an interrupted one takes
// them from the file instead of the line.
#pragma once

#include "ArchiveAppend.h"
#include "Device1Settings.h"
#include "RingArea.h"
#include "TK57Net.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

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

    void AskText(int parameter, int nextStep, const QString& state);
    void AskNumber(int parameter, int nextStep, const QString& state);
    void StartArea(K57::ArchiveKind kind, int nextStage);
    void AppendArea();
    void Fetch();
    bool Arrived(const uint8_t* record, bool fromMeter);
    void Advance();
    void End(const QString& status);
    void Fail(const QString& why);
    void Detach();
    void Release();
    void SetStatus(const QString& text);

    TK57Net m_net;
    Meter m_meter;
    TVgNetCommunication* m_link = nullptr;
    uint8_t* m_netAccess = nullptr;
    bool m_closeWhenDone = false;
    bool m_running = false;
    int m_stage = 0;

    // Current readings.
    int m_currentStep = 0;
    K57::CurrentValues m_current;

    // Archive stage.
    K57::ArchiveKind m_kind = K57::ArchiveKind::Hourly;
    K57::RingArea m_area;
    std::unique_ptr<DbfTable> m_table;
    QFile m_image;
    int m_archiveStep = 0;
    bool m_freshStart = false;
    bool m_fromMeter = false;
    uint16_t m_startAddress = 0;
    uint16_t m_address = 0;
    int m_recordCount = 0;
    uint32_t m_meterClock = 0;
    std::array<uint8_t, kBufferSize> m_records{};
};

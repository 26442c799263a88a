/*
 * Fixture helpers that build a simulated meter, open a link on it, start a reading run and read
 * back what the run wrote. StartLine must come before Begin or Poll: it stores the meter config
 * that Begin copies into the run's settings, opens the simulated line, sets the link's timing and
 * password, and creates empty archive tables. Poll starts a run and waits for netAccess, which
 * Begin clears and hands to the run, to become 1. Rows, MemoryRequests and Requests then inspect
 * the tables and the line's exchange log.
 */
#include "RunFixture.h"

#include "ArchiveFiles.h"
#include "MeterType.h"
#include "WaitUntil.h"

k57sim::MeterConfig RunFixture::Meter(const char* version, int hourly, int daily, int events)
{
    k57sim::MeterConfig m;
    m.versionText = version;
    m.clock = kClock;
    m.hourly.count = hourly;
    m.hourly.t1.values = {68.5, 70.0, 71.25};
    m.hourly.flow.values = {0.52, 0.48, 0.61, 0.55};
    m.hourly.energy.values = {0.0131, 0.0118, 0.0152};
    m.daily.count = daily;
    m.daily.t2.values = {44.0, 45.5};
    m.daily.flow.values = {12.5, 11.25};
    m.daily.energy.values = {0.31, 0.29, 0.33};
    // Events alternate between type 2 (even i) and 132 (odd i) and lie one day apart, the last one
    // day before kClock; with 3 events they fall 3, 2 and 1 days back, and P1 carries the index i.
    for (int i = 0; i < events; ++i)
        m.events.push_back({uint8_t(i % 2 ? 132 : 2), kClock - 86400u * (events - i), uint8_t(i), 0, 1});
    return m;
}

void RunFixture::StartLine(const k57sim::MeterConfig& m)
{
    meter = m;
    meterLine.Open(meter);
    link.SetTimeOut(400);
    link.SetDelay(30);
    link.SetPassword(meter.password);
    CreateArchiveFiles(dir.path(), meter.serial);
}

void RunFixture::RestartLine(const k57sim::MeterConfig& m)
{
    link.Close();
    // The old line is dropped only after the link reports closed, waiting at most 1000 ms; line is
    // a reference to meterLine.line, so resetting it releases the old simulator before StartLine
    // opens the new one.
    WaitUntil([&] { return !link.GetOpened(); }, 1000);
    line.reset();
    StartLine(m);
}

void RunFixture::Begin(bool hourLog)
{
    const int type = meter.typeCode;
    run.Settings = {};
    run.Settings.Version = meter.Version();
    run.Settings.Type = type;
    run.Settings.MassSelector = K57::IsMassMeter(type) ? 1 : 0;
    // netAccess is cleared before its address is handed to the run, so Poll can tell a finished
    // run by the value 1.
    netAccess = 0;
    run.Prepare({meter.serial, dir.path(), hourLog}, &link, &netAccess, false);
    run.NextStage();
}

bool RunFixture::Poll(bool hourLog, int limitMs)
{
    Begin(hourLog);
    return WaitUntil([&] { return netAccess == 1; }, limitMs);
}

std::vector<TableRow> RunFixture::Rows(const char* suffix) const
{
    DbfTable table(ArchiveFiles::TablePath(dir.path(), meter.serial, suffix));
    // Only M.dbf is read for the event fields; every other table is read for T1, T2, MUV and EV.
    const bool events = QByteArray(suffix) == "M.dbf";
    std::vector<TableRow> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        TableRow r;
        r.time = table.AsInteger("TIME");
        r.pflash = table.AsInteger("PFLASH");
        if (events) {
            r.type = int(table.AsInteger("TYPE"));
            r.p1 = int(table.AsInteger("PARAMETR1"));
            r.p2 = int(table.AsInteger("PARAMETR2"));
            r.p3 = int(table.AsInteger("PARAMETR3"));
        } else {
            r.t1 = table.AsDouble("T1");
            r.t2 = table.AsDouble("T2");
            r.muv = table.AsDouble("MUV");
            r.ev = table.AsDouble("EV");
        }
        rows.push_back(r);
    }
    return rows;
}

std::vector<int> RunFixture::MemoryRequests() const
{
    std::vector<int> addresses;
    for (const auto& e : line->Log())
        if (e.direction == k57sim::Exchange::FromComputer && e.bytes.size() == 9 && uint8_t(e.bytes[3]) == 0x03)
            addresses.push_back(uint8_t(e.bytes[4]) | uint8_t(e.bytes[5]) << 8);
    return addresses;
}

std::vector<QString> RunFixture::Requests() const
{
    std::vector<QString> requests;
    for (const auto& e : line->Log()) {
        // Frames with command 0x80 are skipped, as are frames shorter than 6 bytes, which cannot
        // hold a command and its argument bytes.
        if (e.direction != k57sim::Exchange::FromComputer || e.bytes.size() < 6 || uint8_t(e.bytes[3]) == 0x80)
            continue;
        const uint8_t command = uint8_t(e.bytes[3]);
        QString text = QString::asprintf("%02X", command);
        if (command == 0x03)
            text += QStringLiteral(" %1").arg(uint8_t(e.bytes[4]) | uint8_t(e.bytes[5]) << 8);
        else if (command == 0x0C || command == 0x0E)
            text += QStringLiteral(" %1").arg(uint8_t(e.bytes[4]));
        requests.push_back(text);
    }
    return requests;
}

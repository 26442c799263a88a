// A reading run on a link opened on a simulated meter line, with the meter's
// archive tables in a temporary folder.
#pragma once

#include "DbfTable.h"
#include "MeterLine.h"
#include "TVgDevice_1WorkBaza.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

struct TableRow {
    int64_t time = 0;
    double t1 = 0, t2 = 0, muv = 0, ev = 0;
    int64_t pflash = 0;
    int type = 0, p1 = 0, p2 = 0, p3 = 0;
};

class RunFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kClock = 602535138u;  // 02.12.2010 18:52:18
    static k57sim::MeterConfig Meter(const char* version, int hourly, int daily, int events);

    void StartLine(const k57sim::MeterConfig& meter);
    // A new line on the same tables: the link closes and opens on it.
    void RestartLine(const k57sim::MeterConfig& meter);
    // One run with the settings the meter test would have stored; true when NetAccess became 1.
    bool Poll(bool hourLog, int limitMs = 60000);
    // Starts a run without waiting for it.
    void Begin(bool hourLog);

    std::vector<TableRow> Rows(const char* suffix) const;
    // The addresses of the memory requests the line saw, in order.
    std::vector<int> MemoryRequests() const;
    // Every request but the password, in order: the command in hex and its
    // argument ("0E 41", "0C 5", "03 3104", "01").
    std::vector<QString> Requests() const;

    QTemporaryDir dir;
    k57sim::MeterConfig meter;
    MeterLine meterLine;
    std::unique_ptr<k57sim::SimLine>& line = meterLine.line;
    TVgNetCommunication& link = meterLine.link;
    TVgDevice_1WorkBaza run{2000};
    uint8_t netAccess = 1;
};

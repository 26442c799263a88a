// ArchiveRecordSource: the records of one archive area by slot address. A
// record comes from the meter's memory image file (<serial>.XB) while the
// image holds one; from its first empty or unreadable slot on, the meter is
// asked, and every record the meter gives is written into the image, so a
// later run takes it from there.
#pragma once

#include "RingArea.h"

#include <QFile>
#include <QString>
#include <cstdint>

class TK57Net;

namespace K57 {

class ArchiveRecordSource {
public:
    static constexpr int kMaxRecordSize = 16;

    explicit ArchiveRecordSource(TK57Net& net) : m_net(net) {}

    // A new area: the image is opened again, not created; a missing or
    // unreadable one leaves every record to the meter. A symbolic link in the
    // image's place throws DbfError.
    void Begin(const QString& imagePath, const RingArea& area);
    // The record at `address`: true with `record` filled from the image;
    // false when the meter has been asked for it (the reply goes to the
    // link's OnReceiver).
    bool Fetch(uint16_t address, uint8_t* record);
    // Asks the meter for the record at `address`.
    void Ask(uint16_t address) { AskSlots(address, 1); }
    // Asks the meter for `count` records from `address` in one read.
    void AskSlots(uint16_t address, int count);
    // The meter's record at `address`: written into the image.
    void Keep(uint16_t address, const uint8_t* record);
    void Close() { m_image.close(); }

private:
    TK57Net& m_net;
    QFile m_image;
    int m_recordSize = 0;
    bool m_fromMeter = false;
};

}  // namespace K57

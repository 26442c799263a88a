#include "ArchiveRecordSource.h"

#include "ArchiveFiles.h"
#include "TK57Net.h"

namespace K57 {

void ArchiveRecordSource::Begin(const QString& imagePath, const RingArea& area)
{
    m_image.close();
    if (!ArchiveFiles::OpenImage(m_image, imagePath, false))
        m_image.setFileName(QString());
    m_fromMeter = false;
    m_recordSize = area.recordSize;
}

bool ArchiveRecordSource::Fetch(uint16_t address, uint8_t* record)
{
    if (!m_fromMeter && m_image.isOpen()) {
        if (m_image.seek(address) &&
            m_image.read(reinterpret_cast<char*>(record), m_recordSize) == m_recordSize && record[0] != 0)
            return true;
        m_fromMeter = true;  // the image holds nothing more: the meter is asked from here on
    }
    Ask(address);
    return false;
}

void ArchiveRecordSource::AskSlots(uint16_t address, int count)
{
    m_net.SetRecordSize(uint8_t(count * m_recordSize));
    m_net.SetAddress(address);
    m_net.RequestMemory();
}

void ArchiveRecordSource::Keep(uint16_t address, const uint8_t* record)
{
    if (!m_image.isOpen())
        return;
    // The record and the end mark after it in one write, so that a kill
    // never leaves the record without its end mark.
    QByteArray bytes(reinterpret_cast<const char*>(record), m_recordSize);
    if (record[0] != 0)
        bytes.append('\0');
    if (!m_image.seek(address) || m_image.write(bytes) != bytes.size() || !m_image.flush())
        m_image.close();  // the image is a cache: without it the meter is asked
}

}  // namespace K57

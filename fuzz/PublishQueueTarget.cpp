// The publishing queue's files from the fuzz input (the data file and the head
// offset, recorded for the data file's own inode): loaded, taken from and
// appended to. Entries must come out whole (no line end or TAB inside), within
// the limit once appended to, and the same after a reload.
#include "FuzzInput.h"
#include "FuzzScratch.h"
#include "FuzzTargets.h"

#include "PublishQueue.h"

#include <QFile>
#include <algorithm>
#include <sys/stat.h>

namespace {

std::vector<PublishQueue::Entry> Entries(const PublishQueue& queue)
{
    std::vector<PublishQueue::Entry> entries;
    for (qsizetype i = 0; i < queue.Size(); ++i) {
        const PublishQueue::Entry& e = queue.At(queue.FrontNumber() + uint64_t(i));
        FuzzCheck(!e.topic.contains('\n') && !e.topic.contains('\t') && !e.payload.contains('\n'), "a whole entry");
        entries.push_back(e);
    }
    return entries;
}

bool Same(const std::vector<PublishQueue::Entry>& a, const std::vector<PublishQueue::Entry>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.topic == y.topic && x.payload == y.payload;
    });
}

}  // namespace

int FuzzPublishQueue(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const int limit = 1 + in.Byte();
    const uint8_t taken = in.Byte();
    const uint32_t head = in.Word32();
    FuzzScratch::Put(QStringLiteral("PublishQueue.dat"), in.Rest());
    FuzzScratch::Put(QStringLiteral("PublishQueue.cut"), {}, false);  // where an unfinished last line is kept: one input's only
    struct stat st {};
    FuzzCheck(::stat(QFile::encodeName(FuzzScratch::Path(QStringLiteral("PublishQueue.dat"))).constData(), &st) == 0,
              "the queue file");
    FuzzScratch::Put(QStringLiteral("PublishQueue.head"),
                     head == 0xFFFFFFFF ? QByteArray() : QByteArray::number(head) + ' ' + QByteArray::number(qulonglong(st.st_ino)),
                     false);
    try {
        std::vector<PublishQueue::Entry> expected;
        {
            PublishQueue queue(FuzzScratch::Folder(), limit);
            Entries(queue);
            queue.RemoveFront(taken % 4);
            queue.Append({{"vg/1049/H", "{\"TIME\":1}"}});
            FuzzCheck(queue.Size() <= limit, "the limit holds");
            expected = Entries(queue);
        }
        PublishQueue reloaded(FuzzScratch::Folder(), limit);
        FuzzCheck(Same(Entries(reloaded), expected), "the same entries after a reload");
    } catch (const PublishQueueError&) {
    }
    return 0;
}

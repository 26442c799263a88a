#include "PublishQueue.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::vector<PublishQueue::Entry> Rows(int from, int count)
{
    std::vector<PublishQueue::Entry> rows;
    for (int i = from; i < from + count; ++i)
        rows.push_back({"vg/1049/hourly", "{\"row\":" + QByteArray::number(i) + "}"});
    return rows;
}

std::vector<QByteArray> Payloads(const PublishQueue& q)
{
    std::vector<QByteArray> p;
    for (uint64_t n = q.FrontNumber(); n < q.FrontNumber() + uint64_t(q.Size()); ++n)
        p.push_back(q.At(n).payload);
    return p;
}

}  // namespace

TEST(PublishQueue, KeepsUnacknowledgedRowsAcrossRestartsInOrder)
{
    QTemporaryDir dir;
    {
        PublishQueue q(dir.path(), 100);
        q.Append(Rows(1, 5));
        q.RemoveFront(2);
        q.Append(Rows(6, 1));
    }
    PublishQueue q(dir.path(), 100);
    EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":3}", "{\"row\":4}", "{\"row\":5}", "{\"row\":6}"}));
    EXPECT_EQ(q.At(q.FrontNumber()).topic, "vg/1049/hourly");
    q.RemoveFront(4);
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(QFile(q.DataPath()).size(), 0);
}

TEST(PublishQueue, FullQueueDropsTheOldest)
{
    QTemporaryDir dir;
    {
        PublishQueue q(dir.path(), 3);
        EXPECT_EQ(q.Append(Rows(1, 2)), 0);
        EXPECT_EQ(q.Append(Rows(3, 3)), 2);
    }
    PublishQueue q(dir.path(), 3);
    EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":3}", "{\"row\":4}", "{\"row\":5}"}));
}

TEST(PublishQueue, LineCutShortByACrashIsDroppedAndOneProcessOwnsTheQueue)
{
    QTemporaryDir dir;
    {
        PublishQueue q(dir.path(), 10);
        q.Append(Rows(1, 2));
        EXPECT_THROW(PublishQueue(dir.path(), 10), PublishQueueError);
    }
    QFile data(dir.filePath("PublishQueue.dat"));
    ASSERT_TRUE(data.open(QIODevice::Append));
    data.write("vg/1049/hourly\t{\"row\":3");  // no line end: the write never finished
    data.close();
    {
        PublishQueue q(dir.path(), 10);
        EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":1}", "{\"row\":2}"}));
        q.Append(Rows(4, 1));
    }
    PublishQueue q(dir.path(), 10);
    EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":1}", "{\"row\":2}", "{\"row\":4}"}));
}

TEST(PublishQueue, CompactionKeepsTheRestAndAStaleHeadSendsAgain)
{
    QTemporaryDir dir;
    const QByteArray big(64 * 1024, 'x');
    {
        PublishQueue q(dir.path(), 1000);
        std::vector<PublishQueue::Entry> rows;
        for (int i = 0; i < 100; ++i)
            rows.push_back({"t", big + QByteArray::number(i)});
        q.Append(rows);
        q.RemoveFront(70);  // past 4 MiB and half the file: the rest is rewritten
        EXPECT_LT(QFile(q.DataPath()).size(), 31 * (big.size() + 8));
    }
    {
        PublishQueue q(dir.path(), 1000);
        ASSERT_EQ(q.Size(), 30);
        EXPECT_EQ(q.At(q.FrontNumber()).payload, big + "70");
        q.RemoveFront(1);
    }
    // A head written for another file (a crash during a compaction) counts for nothing.
    QFile head(dir.filePath("PublishQueue.head"));
    ASSERT_TRUE(head.open(QIODevice::WriteOnly));
    head.write("12 1\n");
    head.close();
    PublishQueue q(dir.path(), 1000);
    ASSERT_EQ(q.Size(), 30);
    EXPECT_EQ(q.At(q.FrontNumber()).payload, big + "70");
}

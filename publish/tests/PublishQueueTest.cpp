/*
 * Tests PublishQueue, a file-backed queue of topic and payload entries kept as "topic TAB payload"
 * lines in PublishQueue.dat. The front is removed by moving a head, which PublishQueue.head
 * records as a byte offset and the data file's inode. A restart is opening a new queue on the same
 * folder after the old one's scope ends. Many tests damage, truncate or plant files by hand before
 * opening. They check four things: only whole, well-formed rows come back; the oldest go past the
 * limit; a batch is written whole or not at all; files outside the queue are never touched.
 */
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "PublishQueue.h"

#include <QFile>
#include <QStringList>
#include <memory>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {

// Rows(1, 2) gives the payloads {"row":1} and {"row":2}, both on one topic.
std::vector<PublishQueue::Entry> Rows(int from, int count)
{
    std::vector<PublishQueue::Entry> rows;
    for (int i = from; i < from + count; ++i)
        rows.push_back({"vg/1049/hourly", "{\"row\":" + QByteArray::number(i) + "}"});
    return rows;
}

// At takes an entry number, so the loop counts from FrontNumber up to FrontNumber plus Size rather
// than from zero.
std::vector<QByteArray> Payloads(const PublishQueue& q)
{
    std::vector<QByteArray> p;
    for (uint64_t n = q.FrontNumber(); n < q.FrontNumber() + uint64_t(q.Size()); ++n)
        p.push_back(q.At(n).payload);
    return p;
}

}  // namespace

// Five rows in, two removed and one more appended leave rows 3 to 6, and the second open must find
// exactly these from the files alone.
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
    // Emptying the queue truncates its data file to zero bytes.
    EXPECT_EQ(QFile(q.DataPath()).size(), 0);
}

TEST(PublishQueue, FullQueueDropsTheOldest)
{
    QTemporaryDir dir;
    {
        PublishQueue q(dir.path(), 3);
        EXPECT_EQ(q.Append(Rows(1, 2)), 0);
        // With a limit of 3, two rows plus three make five, so Append reports 2 dropped, the
        // oldest ones, rows 1 and 2.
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
        // While the first queue is open a second one on the folder throws PublishQueueHeld; the
        // first scope's end releases it.
        EXPECT_THROW(PublishQueue(dir.path(), 10), PublishQueueHeld);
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
        // 70 entries of over 64 KiB each come to about 4.4 MiB removed.
        q.RemoveFront(70);  // past 4 MiB and half the file: the rest is rewritten
        // Each remaining line is 65,541 bytes, within big.size() + 8, so 31 such lines allow the
        // 30 rows left plus slack, far below the 100 the file held.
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
    // Offset 12 with inode 1 does not match the compacted file, so the head is ignored and row 70,
    // already removed, comes again.
    head.write("12 1\n");
    head.close();
    PublishQueue q(dir.path(), 1000);
    ASSERT_EQ(q.Size(), 30);
    EXPECT_EQ(q.At(q.FrontNumber()).payload, big + "70");
}

namespace {

// VmHWM is the process's peak resident size in kB; mid(6) skips the "VmHWM:" label and the first
// word is the number. Returns -1 if the line is absent.
qint64 PeakResidentKb()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return -1;
}

}  // namespace

TEST(PublishQueue, DamagedFilesLoadBoundedAndSendAgainRatherThanSkip)
{
    struct Case {
        const char* name;
        QByteArray data;
        QByteArray head;  // "%1" is the data file's inode
        int limit;
        std::vector<QByteArray> payloads;
    };
    // Each line is 22 bytes, so rows start at 0, 22 and 44 of a 66-byte file: 15 lies inside row 1
    // and 999 past the end, and either head makes every row come again rather than lose one.
    const QByteArray rows = "vg/1/hourly\t{\"row\":1}\nvg/1/hourly\t{\"row\":2}\nvg/1/hourly\t{\"row\":3}\n";
    for (const Case& c : {
             // A head inside a line would cut the first row in two and take the rest of it as a row.
             Case{"head inside a line", rows, "15 %1", 100, {"{\"row\":1}", "{\"row\":2}", "{\"row\":3}"}},
             Case{"head at a line start", rows, "22 %1", 100, {"{\"row\":2}", "{\"row\":3}"}},
             Case{"head past the end", rows, "999 %1", 100, {"{\"row\":1}", "{\"row\":2}", "{\"row\":3}"}},
             // The limit holds for what a file brings along, newest kept.
             Case{"more rows than the limit", rows, "", 2, {"{\"row\":2}", "{\"row\":3}"}},
             // Lines with no topic, a control character in the topic, or overlong, are skipped.
             Case{"broken lines", "no tab here\n\t{\"row\":0}\nvg\x01x\t{\"row\":9}\nvg/1/hourly\t{\"row\":4}\n" +
                                      QByteArray(PublishQueue::kMaxLine + 10, 'x') + "\tlong\nvg/1/hourly\t{\"row\":5}\n",
                  "", 100, {"{\"row\":4}", "{\"row\":5}"}},
         }) {
        QTemporaryDir dir;
        WriteFile(dir.filePath("PublishQueue.dat"), c.data);
        if (!c.head.isEmpty()) {
            // The head gets the data file's real inode, so it counts as current and only its
            // offset is under test.
            struct stat st {};
            ::stat(QFile::encodeName(dir.filePath("PublishQueue.dat")).constData(), &st);
            WriteFile(dir.filePath("PublishQueue.head"), QString::fromLatin1(c.head).arg(st.st_ino).toLatin1() + "\n");
        }
        PublishQueue q(dir.path(), c.limit);
        EXPECT_EQ(Payloads(q), c.payloads) << c.name;
        // Whatever the damage, emptying the queue must still leave a zero-length data file.
        q.RemoveFront(q.Size());
        EXPECT_EQ(QFile(q.DataPath()).size(), 0) << c.name;
    }
}

TEST(PublishQueue, GarbageFileIsReadInBoundedPieces)
{
    QTemporaryDir dir;
    {
        // 64 MiB of lines with a tab each, every one a queue entry for a reader that trusts the file.
        QFile data(dir.filePath("PublishQueue.dat"));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        QByteArray piece;
        // Each line is 8 + 247 + 1 = 256 bytes, so a piece of 4096 lines is 1 MiB, and 64 pieces
        // make 64 MiB with every line parsing as a "garbage" entry.
        for (int i = 0; i < 4096; ++i)
            piece.append("garbage\t").append(QByteArray(247, char('a' + i % 26))).append('\n');
        for (int i = 0; i < 64; ++i)
            data.write(piece);
    }
    const qint64 before = PeakResidentKb();
    PublishQueue q(dir.path(), 1000);
    // The limit of 1000 keeps only the newest 1000 of the 262,144 lines.
    EXPECT_EQ(q.Size(), 1000);
    // Peak growth under 16 MiB means the loader never held the whole 64 MiB file.
    EXPECT_LT(PeakResidentKb() - before, 16 * 1024) << "kB more at the peak while loading 64 MiB";
}

TEST(PublishQueue, FilesPlantedAsSymlinksAreNeverFollowed)
{
    // One planted link per run, each in a fresh folder pointing at a file that must survive
    // unchanged.
    for (const char* planted : {"PublishQueue.dat", "PublishQueue.head", "PublishQueue.lock"}) {
        QTemporaryDir dir;
        const QString target = dir.filePath("precious");
        WriteFile(target, "not the queue's\n");
        ASSERT_TRUE(QFile::link(target, dir.filePath(planted)));
        // Some step of open, append or remove must throw an error naming a symbolic link; if none
        // does, the link was followed.
        try {
            PublishQueue q(dir.path(), 10);
            q.Append(Rows(1, 1));
            q.RemoveFront(1);
            ADD_FAILURE() << planted << " was followed";
        } catch (const PublishQueueError& e) {
            EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
        }
        if (QByteArray(planted) == "PublishQueue.dat") {  // the others are the owner's alone
            EXPECT_THROW(PublishQueue::AppendTo(dir.path(), PublishQueue::kBroker, Rows(1, 1)), PublishQueueError);
        }
        EXPECT_EQ(ReadFile(target), "not the queue's\n") << planted;
    }
}

TEST(PublishQueue, TextThatWouldBreakTheFramingIsRefusedWithNothingWritten)
{
    QTemporaryDir dir;
    PublishQueue q(dir.path(), 10);
    q.Append(Rows(1, 1));
    const QByteArray kept = ReadFile(q.DataPath());
    // A tab or newline in the topic, an empty topic, or a newline in the payload would each break
    // the "topic TAB payload NEWLINE" framing.
    for (const PublishQueue::Entry& bad : {PublishQueue::Entry{"vg\tx/1049/hourly", "{}"}, PublishQueue::Entry{"vg/10\n49/hourly", "{}"},
                                           PublishQueue::Entry{"", "{}"}, PublishQueue::Entry{"vg/1049/hourly", "{\n}"}}) {
        std::vector<PublishQueue::Entry> rows = Rows(2, 1);
        rows.push_back(bad);
        EXPECT_THROW(q.Append(rows), PublishQueueError) << bad.topic.toStdString();
        EXPECT_EQ(ReadFile(q.DataPath()), kept);
    }
    EXPECT_EQ(q.Size(), 1);
}

TEST(PublishQueue, RowsOtherProcessesAppendAreReadAndNeverCutOff)
{
    QTemporaryDir dir;
    PublishQueue q(dir.path(), 100);
    q.Append(Rows(1, 2));
    // AppendTo writes to the folder's data file without opening a queue, as another process would.
    PublishQueue::AppendTo(dir.path(), PublishQueue::kBroker, Rows(3, 1));  // another process, not read yet
    q.RemoveFront(2);  // empties what this one knows, not the file
    // Row 3 appears without an explicit Refresh, read from the file when the front was removed.
    EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":3}"}));
    // A crash left half a line behind: the next appender cuts it rather than glue its row on.
    QFile data(q.DataPath());
    ASSERT_TRUE(data.open(QIODevice::Append));
    data.write("vg/1049/hourly\t{\"ro");
    data.close();
    // AppendTo cuts the torn line before writing, and Refresh then reads row 4 into this queue.
    PublishQueue::AppendTo(dir.path(), PublishQueue::kBroker, Rows(4, 1));
    q.Refresh();
    EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":3}", "{\"row\":4}"}));
}

namespace {

std::vector<QString> g_warnings;

// The warnings of a scope, kept for its checks.
struct Warnings {
    // A captureless lambda converts to the function pointer qInstallMessageHandler takes, which is
    // why the warnings live in a global.
    Warnings() : previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { g_warnings.push_back(text); }))
    {
        g_warnings.clear();
    }
    ~Warnings() { qInstallMessageHandler(previous); }
    // Joined with newlines so one contains() can search every message.
    QString All() const { return QStringList(g_warnings.begin(), g_warnings.end()).join('\n'); }
    QtMessageHandler previous;
};

}  // namespace

TEST(PublishQueue, FilesOfEveryLayoutAreReadAndALaterOneIsLeftAlone)
{
    const QByteArray rows = "vg/1/hourly\t{\"row\":1}\nvg/1/hourly\t{\"row\":2}\n";
    {
        // Layout 1 had no first line; a queue begun anew names its layout.
        QTemporaryDir dir;
        // A file with no first line is read as layout 1; once emptied and appended to, it is
        // rewritten with the layout 2 line first.
        WriteFile(dir.filePath("PublishQueue.dat"), rows);
        PublishQueue q(dir.path(), 10);
        EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":1}", "{\"row\":2}"}));
        q.RemoveFront(2);
        q.Append(Rows(3, 1));
        EXPECT_EQ(ReadFile(q.DataPath()), "#VgPublishQueue 2\nvg/1049/hourly\t{\"row\":3}\n");
    }
    {
        QTemporaryDir dir;
        // AppendTo into an empty folder makes a file the queue reads in the current layout.
        PublishQueue::AppendTo(dir.path(), PublishQueue::kBroker, Rows(1, 2));
        PublishQueue q(dir.path(), 10);
        EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":1}", "{\"row\":2}"}));
    }
    // A serial may begin like the first line: a row always holds a TAB.
    {
        QTemporaryDir dir;
        // The marker followed by a tab is a row, not a layout line, so the command queue reads one
        // entry.
        WriteFile(dir.filePath("CommandQueue.dat"), "#VgPublishQueue 3\t{\"row\":1}\n");
        PublishQueue q(dir.path(), 10, PublishQueue::kCommand);
        EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":1}"}));
    }
    // A later build's queue: its rows stay as they are, for that build.
    QTemporaryDir dir;
    const QByteArray later = "#VgPublishQueue 3\n" + rows;
    WriteFile(dir.filePath("PublishQueue.dat"), later);
    try {
        PublishQueue q(dir.path(), 10);
        ADD_FAILURE() << "a queue of a later layout was read";
    } catch (const PublishQueueError& e) {
        EXPECT_NE(std::string(e.what()).find("PublishQueue.dat: a queue of layout \"3\""), std::string::npos) << e.what();
    }
    EXPECT_THROW(PublishQueue::AppendTo(dir.path(), PublishQueue::kBroker, Rows(3, 1)), PublishQueueError);
    EXPECT_EQ(ReadFile(dir.filePath("PublishQueue.dat")), later);
}

TEST(PublishQueue, UnfinishedLastLineIsCutOffKeptBesideAndNamed)
{
    const QByteArray rows = "vg/1/hourly\t{\"row\":1}\nvg/1/hourly\t{\"row\":2}\n";
    // Far longer than a row: not an append cut short but bytes that are no queue's (a 2 GB file in the field).
    const QByteArray garbage(3 * PublishQueue::kMaxLine, 'g');
    struct Case {
        const char* name;
        QByteArray whole;  // the whole lines before the unfinished one
        QByteArray unfinished;
        std::vector<QByteArray> payloads;
    };
    for (const Case& c : {Case{"no line end at all", {}, garbage, {}},
                          Case{"rows, then no line end", rows, garbage, {"{\"row\":1}", "{\"row\":2}"}},
                          Case{"an append cut short", rows, "vg/1/hourly\t{\"ro", {"{\"row\":1}", "{\"row\":2}"}}}) {
        // Each case runs twice: cut on opening, or cut first by AppendTo, whose row 3 then follows
        // the whole rows.
        for (const bool byAppender : {false, true}) {
            QTemporaryDir dir;
            WriteFile(dir.filePath("PublishQueue.dat"), c.whole + c.unfinished);
            // Installed before AppendTo, so warnings from either path are captured.
            const Warnings warnings;
            if (byAppender)
                PublishQueue::AppendTo(dir.path(), PublishQueue::kBroker, Rows(3, 1));
            PublishQueue q(dir.path(), 10);
            std::vector<QByteArray> payloads = c.payloads;
            if (byAppender)
                payloads.push_back("{\"row\":3}");
            EXPECT_EQ(Payloads(q), payloads) << c.name;
            // The unfinished bytes move to PublishQueue.cut with a newline added; the warning
            // gives their count, 16 for the cut-short append.
            EXPECT_EQ(ReadFile(dir.filePath("PublishQueue.cut")), c.unfinished + "\n") << c.name;
            EXPECT_TRUE(warnings.All().contains(QStringLiteral("PublishQueue.dat: its last %1 bytes are no whole row").arg(c.unfinished.size())))
                << c.name << ": " << warnings.All().toStdString();
            EXPECT_TRUE(warnings.All().contains("kept in " + dir.filePath("PublishQueue.cut"))) << c.name;
        }
    }
    // No room to keep it: it stays in place, the rows before it go, and an appender cuts it once there is room.
    QTemporaryDir dir;
    WriteFile(dir.filePath("PublishQueue.dat"), rows + garbage);
    std::unique_ptr<PublishQueue> q;
    {
        const Warnings warnings;
        // A file size limit of kMaxLine bytes, a third of the garbage, leaves no room to copy it
        // into the .cut file.
        const FileSizeLimit full(rlim_t(PublishQueue::kMaxLine));
        q = std::make_unique<PublishQueue>(dir.path(), 10);
        EXPECT_TRUE(warnings.All().contains(dir.filePath("PublishQueue.cut"))) << warnings.All().toStdString();
    }
    EXPECT_EQ(Payloads(*q), (std::vector<QByteArray>{"{\"row\":1}", "{\"row\":2}"}));
    q->RemoveFront(2);
    // The garbage stays in place, so emptying cannot truncate the data file.
    EXPECT_EQ(ReadFile(dir.filePath("PublishQueue.dat")), rows + garbage);
    EXPECT_EQ(ReadFile(dir.filePath("PublishQueue.cut")), "") << "no part of it kept";
    // Outside the limit's scope, this Append moves the garbage into the .cut file and leaves only
    // row 3.
    q->Append(Rows(3, 1));
    EXPECT_EQ(Payloads(*q), (std::vector<QByteArray>{"{\"row\":3}"}));
    EXPECT_EQ(ReadFile(dir.filePath("PublishQueue.cut")), garbage + "\n");
}

TEST(PublishQueue, AppendThatFailsHalfWayIsCutBackToTheLastWholeRow)
{
    QTemporaryDir dir;
    PublishQueue q(dir.path(), 100);
    q.Append(Rows(1, 2));
    const QByteArray before = ReadFile(q.DataPath());
    {
        // Ten bytes past the current end fit only part of row 3.
        const FileSizeLimit full(rlim_t(before.size() + 10));  // room for half a row
        EXPECT_THROW(PublishQueue::AppendTo(dir.path(), PublishQueue::kBroker, Rows(3, 2)), PublishQueueError);
    }
    // The failed append is cut back to the last whole row, and no .cut file is made for its own
    // torn bytes.
    EXPECT_EQ(ReadFile(q.DataPath()), before);
    EXPECT_FALSE(QFile::exists(dir.filePath("PublishQueue.cut")));
    q.Append(Rows(3, 1));  // the rows come again, whole
    EXPECT_EQ(Payloads(q), (std::vector<QByteArray>{"{\"row\":1}", "{\"row\":2}", "{\"row\":3}"}));
}

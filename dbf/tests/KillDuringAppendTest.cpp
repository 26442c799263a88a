#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "PeerReaders.h"
#include "TempFolder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Appends rows TIME = n, n+1, ... forever, in batches of varying size (and
// single posts), the way the plug-in appends an archive stage.
[[noreturn]] void AppendForever(const QString& path, unsigned seed)
{
    std::mt19937 rng(seed);
    DbfTable t(path, DbfTable::Mode::Append);
    for (;;) {
        const int rows = int(rng() % 40);
        const bool batch = rows > 1;
        if (batch)
            t.BeginBatch();
        for (int i = 0; i < std::max(rows, 1); ++i) {
            const int64_t n = t.RecordCount() + 1;
            t.Append();
            t.SetInteger("TIME", n);
            t.SetDouble("T1", double(n) / 8);
            t.SetInteger("PFLASH", n % 65536);
            t.Post();
        }
        if (batch)
            t.CommitBatch();
    }
}

}  // namespace

// A writer killed at a random moment leaves a table that the check and the
// other readers accept, whose rows are a prefix of what was appended and
// never fewer than a reader saw before; the next writer carries on.
TEST(KillDuringAppend, LeavesAConsistentPrefix)
{
    TempFolder dir;
    CreateArchiveFiles(dir.dir.path(), QStringLiteral("9"));
    const QString path = ArchiveFiles::TablePath(dir.dir.path(), QStringLiteral("9"), "H.dbf");
    std::mt19937 rng(20261212);
    uint32_t previous = 0, seenByPeer = 0;
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                AppendForever(path, unsigned(round));
            } catch (...) {
                _exit(3);
            }
        }
        usleep(useconds_t(2000 + rng() % 40000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;

        const auto [code, out] = PeerReaders::Run(QStringLiteral(VG_BIN_DIR "/vgdbf"), {QStringLiteral("check"), path}, true);
        ASSERT_EQ(code, 0) << "round " << round << ": " << out.toStdString();
        // The other readers: dbfread reads every row up to the end of the
        // file, XBase::Index walks the tree.
        const QJsonArray peerRows = PeerReaders::DbfRead(path).object()[QStringLiteral("records")].toArray();
        for (qsizetype i = 0; i < peerRows.size(); ++i)
            ASSERT_EQ(peerRows[i].toArray()[0].toInteger(), i + 1) << "round " << round;
        ASSERT_GE(uint32_t(peerRows.size()), seenByPeer) << "round " << round << ": rows vanished";
        if (previous > 0) {
            ASSERT_FALSE(PeerReaders::IndexKeys(DbfTable::IndexPath(path), QStringLiteral("TIME"), true).empty()) << "round " << round;
        }
        DbfTable t(path);
        ASSERT_GE(t.RecordCount(), previous);
        uint32_t expected = 1;
        for (t.First(); !t.Eof(); t.Next(), ++expected) {
            ASSERT_EQ(t.AsInteger("TIME"), expected);
            ASSERT_EQ(t.AsDouble("T1"), double(expected) / 8);
        }
        previous = t.RecordCount();
        // What dbfread saw stays: the next writer keeps a commit whose rows were written.
        seenByPeer = uint32_t(peerRows.size());
    }
    EXPECT_GT(previous, 0u);
    // The next writer drops a cut-off append and the check finds nothing to note.
    DbfTable(path, DbfTable::Mode::Append).Close();
    const auto [code, out] = PeerReaders::Run(QStringLiteral(VG_BIN_DIR "/vgdbf"), {QStringLiteral("check"), path});
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(out.contains("note")) << out.toStdString();
}

#include "FileBytes.h"
#include "ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

// A temporary file left by a crash, here planted as a link to another file,
// is never written through: the link's target keeps its bytes, the file gets
// the new ones with the mode asked for, the status handed back is the new
// file's, and nothing is left beside it.
TEST(ReplaceFile, NewBytesInPlaceNothingWrittenThroughAStaleLink)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("PublishOutbox.dat"), victim = dir.filePath("victim");
    WriteFile(path, "old text");
    WriteFile(victim, "keep me");
    ASSERT_TRUE(QFile::link(victim, path + QStringLiteral(".new")));

    struct stat written {};
    ASSERT_TRUE(ReplaceFile(path, "new text", 0640, &written)) << std::strerror(errno);
    EXPECT_EQ(ReadFile(path), QByteArray("new text"));
    EXPECT_EQ(ReadFile(victim), QByteArray("keep me"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList({"PublishOutbox.dat", "victim"}));
    struct stat now {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
    EXPECT_EQ(now.st_ino, written.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
}

// A folder that is not there: the error comes back, nothing is created.
TEST(ReplaceFile, MissingFolderIsReported)
{
    QTemporaryDir dir;
    EXPECT_FALSE(ReplaceFile(dir.filePath("gone/file"), "text", 0600));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

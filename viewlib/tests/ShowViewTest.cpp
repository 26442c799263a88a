// The viewer library starts the VgView_K57 program beside its caller, passing
// the caller's --home; a caller copied into a folder with a stand-in viewer.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "WaitUntil.h"

namespace {

const QString kLibrary = QStringLiteral(VG_BIN_DIR "/Lib/VgView_K57.so");

// A program folder holding the caller and a viewer that writes its arguments to a file.
struct ProgramFolder {
    ProgramFolder()
    {
        QFile::copy(QStringLiteral(VG_TESTS_DIR "/vg_show_view_host"), dir.filePath("host"));
        QFile::setPermissions(dir.filePath("host"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile viewer(dir.filePath("VgView_K57"));
        viewer.open(QIODevice::WriteOnly);
        viewer.write("#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/viewer-args.tmp\"\n"
                     "mv \"$(dirname \"$0\")/viewer-args.tmp\" \"$(dirname \"$0\")/viewer-args\"\n");
        viewer.close();
        viewer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    int Call(const QStringList& extra)
    {
        QProcess host;
        host.start(dir.filePath("host"), QStringList{kLibrary} + extra);
        host.waitForFinished(10000);
        return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    }
    QString ViewerArguments()
    {
        QFile f(dir.filePath("viewer-args"));
        if (!WaitUntil([&] { return f.exists(); }, 10000) || !f.open(QIODevice::ReadOnly))
            return QStringLiteral("<viewer not started>");
        return QString::fromUtf8(f.readAll()).trimmed();
    }
    QTemporaryDir dir;
};

}  // namespace

TEST(ShowView, StartsTheViewerBesideTheCallerWithItsHome)
{
    ProgramFolder folder;
    ASSERT_EQ(folder.Call({"--home", "/srv/meters one"}), 0);
    EXPECT_EQ(folder.ViewerArguments(), "--home /srv/meters one");
}

TEST(ShowView, StartsTheViewerWithoutArgumentsWhenTheCallerHasNoHome)
{
    ProgramFolder folder;
    ASSERT_EQ(folder.Call({}), 0);
    EXPECT_EQ(folder.ViewerArguments(), "");
}

TEST(ShowView, AMissingViewerProgramLeavesTheCallerRunning)
{
    ProgramFolder folder;
    QFile::remove(folder.dir.filePath("VgView_K57"));
    EXPECT_EQ(folder.Call({}), 0);
}

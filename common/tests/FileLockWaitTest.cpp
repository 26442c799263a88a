#include "FileLockWait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

void Ignore(int) {}

}  // namespace

// The lock is held elsewhere while signals (installed without SA_RESTART, so
// flock(2) returns EINTR) arrive: the wait goes on until the holder lets go,
// and then the lock is ours.
TEST(FileLockWait, SignalsDoNotEndTheWait)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("queue.lock"));
    const int holder = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int waiter = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_GE(waiter, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    struct sigaction action {}, before {};
    action.sa_handler = Ignore;
    ::sigaction(SIGALRM, &action, &before);
    const itimerval every20ms{{0, 20000}, {0, 20000}};
    ::setitimer(ITIMER_REAL, &every20ms, nullptr);
    std::thread release([holder] {
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the signals go to the waiting thread
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::flock(holder, LOCK_UN);
    });

    const bool locked = WaitForFileLock(waiter);
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    release.join();
    ::sigaction(SIGALRM, &before, nullptr);

    EXPECT_TRUE(locked) << std::strerror(errno);
    EXPECT_NE(::flock(holder, LOCK_EX | LOCK_NB), 0) << "the waiter holds the lock";
    ::close(waiter);
    ::close(holder);
}

TEST(FileLockWait, BadDescriptorFails)
{
    EXPECT_FALSE(WaitForFileLock(-1));
    EXPECT_EQ(errno, EBADF);
}

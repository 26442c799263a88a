/*
 * Blocks until flock grants an exclusive lock, retrying after each EINTR.
 */
#include "FileLockWait.h"

#include <cerrno>
#include <sys/file.h>

bool WaitForFileLock(int fd)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

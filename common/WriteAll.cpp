/*
 * Writes a whole buffer with write(2), retrying after EINTR and setting errno to ENOSPC when a
 * call writes nothing.
 */
#include "WriteAll.h"

#include <cerrno>
#include <unistd.h>

bool WriteAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

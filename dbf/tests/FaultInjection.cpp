// Preloaded into a writer process by the commit fault tests: counts the
// writes, truncations and flushes made to table files (.dbf, .cdx, .new) and,
// at the write numbered VG_FAULT_AT, either kills the process
// (VG_FAULT_MODE=kill) or from then on refuses every write that needs more
// room on the disk with ENOSPC (VG_FAULT_MODE=full), as a full disk does.
// With VG_FAULT_COUNT set, the number of writes is stored in that file at exit.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long g_events;

int IsTableFile(int fd)
{
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 4)
        return 0;
    path[n] = '\0';
    return strstr(path, ".dbf") || strstr(path, ".cdx") || strstr(path, ".new");
}

// True: refuse this write for want of room.
bool Fault(int fd, off_t end)
{
    if (!IsTableFile(fd))
        return 0;
    const char* at = getenv("VG_FAULT_AT");
    const long fault = at ? atol(at) : 0;
    ++g_events;
    if (fault <= 0 || g_events < fault)
        return 0;
    const char* mode = getenv("VG_FAULT_MODE");
    if (mode && strcmp(mode, "kill") == 0) {
        if (g_events == fault)
            raise(SIGKILL);
        return 0;
    }
    struct stat st;
    return end >= 0 && fstat(fd, &st) == 0 && end > st.st_size;
}

}  // namespace

extern "C" {

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset)
{
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
    if (Fault(fd, offset + (off_t)count)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buf, count, offset);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) { return pwrite64(fd, buf, count, offset); }

int ftruncate64(int fd, off_t length)
{
    static int (*real)(int, off_t);
    if (!real)
        real = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate64");
    if (Fault(fd, length)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, length);
}

int ftruncate(int fd, off_t length) { return ftruncate64(fd, length); }

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    Fault(fd, -1);
    return real(fd);
}

}  // extern "C"

__attribute__((destructor)) static void StoreCount()
{
    const char* file = getenv("VG_FAULT_COUNT");
    if (!file)
        return;
    FILE* out = fopen(file, "w");
    if (out) {
        fprintf(out, "%ld\n", g_events);
        fclose(out);
    }
}

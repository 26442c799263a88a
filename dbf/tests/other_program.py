"""Another FoxPro-compatible program sharing a table, as the lock tests need it:
it takes the open lock (flock) and the byte-range locks of the FoxPro
convention with plain POSIX record locks, and appends the way such programs
do: header lock, a blank row counted at once, the row's record lock, the
header unlocked, the row filled later, the record unlocked.

Commands on stdin, one per line, each answered by one line:
  open shared|exclusive    -> ok | busy
  close                    -> ok
  lock header              -> ok | busy
  unlock header            -> ok
  count                    -> counted N   (header locked, blank row N counted, no record lock yet)
  hand over                -> ok          (record N locked, header unlocked)
  fill TIME                -> ok          (row N filled, record unlocked)
"""
import fcntl
import os
import struct
import sys

HEADER_BYTE = 0x7FFFFFFE


def number(text, width, decimals):
    return (("%.*f" % (decimals, text)) if decimals else ("%d" % text)).rjust(width).encode()


class Table:
    def __init__(self, path):
        self.path = path
        self.cdx = os.path.splitext(path)[0] + ".cdx"
        self.fds = []
        self.row = 0

    def open(self, mode):
        fds = [os.open(p, os.O_RDWR) for p in (self.path, self.cdx) if os.path.exists(p)]
        try:
            for fd in fds:
                fcntl.flock(fd, (fcntl.LOCK_EX if mode == "exclusive" else fcntl.LOCK_SH) | fcntl.LOCK_NB)
        except OSError:
            for fd in fds:
                os.close(fd)
            return "busy"
        self.fds = fds
        head = os.pread(self.fds[0], 32, 0)
        self.header_length, self.record_length = struct.unpack("<HH", head[8:12])
        self.fields = []
        offset = 1
        for pos in range(32, self.header_length - 1, 32):
            d = os.pread(self.fds[0], 32, pos)
            if d[0] == 0x0D:
                break
            name = d[:11].split(b"\0")[0].decode()
            self.fields.append((name, chr(d[11]), d[16], d[17], offset))
            offset += d[16]
        return "ok"

    def lock(self, start, exclusive=True, wait=False):
        flags = fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH
        try:
            fcntl.lockf(self.fds[0], flags | (0 if wait else fcntl.LOCK_NB), 1, start, os.SEEK_SET)
            return "ok"
        except OSError:
            return "busy"

    def unlock(self, start):
        fcntl.lockf(self.fds[0], fcntl.LOCK_UN, 1, start, os.SEEK_SET)
        return "ok"

    def count(self):
        self.lock(HEADER_BYTE, wait=True)
        fd = self.fds[0]
        n = struct.unpack("<I", os.pread(fd, 4, 4))[0]
        # Such programs take the count from the file size when it shows more rows.
        n = max(n, (os.fstat(fd).st_size - self.header_length) // self.record_length)
        self.row = n + 1
        os.pwrite(fd, b" " * self.record_length, self.header_length + n * self.record_length)
        os.pwrite(fd, struct.pack("<I", self.row), 4)
        return "counted %d" % self.row

    def hand_over(self):
        self.lock(HEADER_BYTE - self.row, wait=True)
        return self.unlock(HEADER_BYTE)

    def fill(self, time):
        record = bytearray(b" " * self.record_length)
        for name, kind, width, decimals, offset in self.fields:
            if name == "TIME":
                record[offset:offset + width] = number(time, width, 0)
            elif name == "T1":
                record[offset:offset + width] = number(time / 8, width, decimals)
            elif name == "PFLASH":
                record[offset:offset + width] = number(time % 65536, width, 0)
        os.pwrite(self.fds[0], bytes(record), self.header_length + (self.row - 1) * self.record_length)
        return self.unlock(HEADER_BYTE - self.row)

    def close(self):
        for fd in self.fds:
            os.close(fd)
        self.fds = []
        return "ok"


def main():
    table = Table(sys.argv[1])
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command = " ".join(words[:2]) if words[0] in ("open", "lock", "unlock", "hand") else words[0]
        if command.startswith("open"):
            reply = table.open(words[1])
        elif command == "close":
            reply = table.close()
        elif command == "lock header":
            reply = table.lock(HEADER_BYTE)
        elif command == "unlock header":
            reply = table.unlock(HEADER_BYTE)
        elif command == "count":
            reply = table.count()
        elif command == "hand over":
            reply = table.hand_over()
        elif command == "fill":
            reply = table.fill(int(words[1]))
        else:
            reply = "unknown command " + line.strip()
        print(reply, flush=True)


main()

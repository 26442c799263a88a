// Writing a whole buffer to a descriptor: write(2) may take less than asked
// and may be interrupted by a signal, so it loops until all is written.
#pragma once

#include <QtGlobal>

// False with errno set when not all of it could be written (a full disk, a
// file-size limit, an I/O error; ENOSPC when write(2) took nothing).
bool WriteAll(int fd, const char* data, qint64 size);

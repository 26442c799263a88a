// Waiting for an exclusive flock(2) on a whole file: a signal that interrupts
// the wait does not end it.
#pragma once

// False with errno set when the lock cannot be taken at all.
bool WaitForFileLock(int fd);

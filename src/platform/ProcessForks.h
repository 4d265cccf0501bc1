#pragma once

// Where the system can copy a running process (fork on POSIX), the copy has only the thread
// that made it: what the process keeps of its other threads must be forgotten there.

// inChild runs in every child process forked from now on, in its only thread, before the
// fork returns in it. Windows makes no such copies: there it is never called.
void WhenForked(void (*inChild)());

#pragma once

// How busy the machine's processors are with work of any process, as far as the system tells
// cheaply. On a busy machine a thread that has been waiting waits again for a processor before
// it runs, for up to a scheduler's slice, so that a short stretch of work is timed mostly by
// those waits.

// Whether most of the processors are busy now (on POSIX: tasks ready to run, this thread
// among them, against the processors; on Windows: the processors' time outside their idle
// loop since the call before). Costs one small read of the system's counters; false where the
// system doesn't tell.
bool MachineBusy();

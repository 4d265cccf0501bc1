#include "platform/MachineLoad.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

bool MachineBusy()
{
    // The fourth field of /proc/loadavg is "running/total": the tasks that are running or
    // ready to run at this moment. Read with the plain calls: it is no file of the user's.
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const char *field = text;
    for (int skipped = 0; skipped < 3 && field; ++skipped) {
        field = std::strchr(field, ' ');
        if (field)
            ++field;
    }
    if (!field)
        return false;
    const long running = std::strtol(field, nullptr, 10);
    const long processors = std::max(1U, std::thread::hardware_concurrency());
    // This thread is one of them.
    return 2 * (running - 1) > processors;
}

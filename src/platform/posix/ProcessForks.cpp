#include "platform/ProcessForks.h"

#include <pthread.h>

void WhenForked(void (*inChild)())
{
    // Fails only for want of memory, and then the child is the one process that can't use
    // its parent's threads.
    static_cast<void>(pthread_atfork(nullptr, nullptr, inChild));
}

/*
 * Supplies a WhenForked that ignores its handler on Windows.
 */
#include "platform/ProcessForks.h"

void WhenForked(void (*)()) {}

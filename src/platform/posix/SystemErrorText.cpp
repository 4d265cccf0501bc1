/*
 * Turns an error number into the C library's text for it.
 */
#include "platform/Errors.h"

#include <cstring>

// Copied at once: a later strerror call may overwrite its buffer.
std::string SystemErrorText(int error) { return std::strerror(error); }

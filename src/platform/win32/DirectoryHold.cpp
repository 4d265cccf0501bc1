#include "platform/Files.h"

// CreateFileW takes whole paths only; Windows looks a path up in its own caches, and a file
// there costs the same found either way.
TDirectoryHold::TDirectoryHold(const std::string &) { (void)held_; }
TDirectoryHold::~TDirectoryHold() = default;

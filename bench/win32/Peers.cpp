#include "Peers.h"

// Under Wine the peers would run on the Linux side, outside the system measured.
std::unique_ptr<TPythonPeer> TPythonPeer::Start() { return nullptr; }

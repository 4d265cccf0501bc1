/*
 * Scans /proc/self/status afresh on every call and turns the wanted field into bytes, giving 0
 * when it isn't found.
 */
#include "ProcessMemory.h"

#include <fstream>
#include <string>

namespace {

std::size_t StatusField(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon rules out longer field names that begin with key. "VmRSS: 1234 kB" gives 1234
        // * 1024 = 1263616.
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() &&
            line[key.size()] == ':')
            return std::stoul(line.substr(key.size() + 1)) * 1024; // the kernel counts kB
    }
    return 0;
}

} // namespace

std::size_t ResidentBytes() { return StatusField("VmRSS"); }

std::size_t PeakResidentBytes() { return StatusField("VmHWM"); }

bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The write is buffered until here, so a refusal by the kernel shows in the stream's state
    // only after closing.
    clear.close();
    return static_cast<bool>(clear);
}

/*
 * Builds a one-line description of the machine and the scratch file system, and empties the
 * kernel's file caches on request.
 */
#include "Machine.h"

#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace {

std::string FileSystemName(const std::string &path)
{
    struct statfs info = {};
    if (statfs(path.c_str(), &info) != 0)
        return "unknown";
    // The cast makes f_type unsigned, so that 0x9123683E still matches where the field is a signed
    // 32-bit type.
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
        return "ext4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x01021994:
        return "tmpfs";
    case 0x794c7630:
        return "overlayfs";
    case 0x65735546:
        return "fuse";
    default: {
        std::ostringstream hex;
        hex << "type 0x" << std::hex << info.f_type;
        return hex.str();
    }
    }
}

int AvailableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask of the calling thread, which taskset can make smaller than the machine; 0
    // means it could not be read.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

} // namespace

std::string MachineDescription(const std::string &scratch)
{
    utsname system = {};
    uname(&system);
    std::ostringstream line;
    line << std::thread::hardware_concurrency() << " cores (" << AvailableCores()
         << " available), " << system.sysname << ' ' << system.release << ", "
         << FileSystemName(scratch) << " at " << scratch;
    return line.str();
}

bool DropFileCaches()
{
    ::sync();
    // The sync comes first because only clean pages can be dropped. Without the rights to write
    // here the stream fails and the result is false.
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

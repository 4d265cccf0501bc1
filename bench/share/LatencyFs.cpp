// maprsc_latencyfs: a pass-through file system that behaves like a file share on a slow
// network. It mirrors a backing directory and makes every open, create, read and write wait a
// fixed time before it is served, as if it went to a server and back; many threads serve
// requests, so requests in flight overlap as they would at a server. With --jitter-us J each
// request waits the latency plus or minus a random part of up to J (never less than nothing),
// as on a network whose round trips vary.
//
//   maprsc_latencyfs [--latency-us N] [--jitter-us J] [--threads N] [--no-flock]
//                    [--writeback-fails] [--allow-other] [--debug] BACKING MOUNTPOINT
//
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT) or sent SIGTERM/SIGINT,
// and exits 77 when the system lets it not mount at all (no /dev/fuse, no permission).
//
// What waits: open, create, read and write, the calls that make a round trip on any share.
// Lookups and attributes are not delayed (a share's client caches them, and the kernel caches
// them here for a second); close is not delayed either: the kernel does not wait for the
// release of a file, and flush is not implemented, so close costs no round trip. Reads and
// writes bypass the page cache, so each read or write call of a program is one request here.
//
// For the tests of what a share can refuse: --no-flock makes the mount refuse every flock
// (EOPNOTSUPP), as a file system without locks does; --writeback-fails makes it a share that
// caches writes and loses them: a write claims success but stores nothing, and the flush at
// the close and any fsync of that open file report EIO. --allow-other lets other users in.
//
// The root holds one file of its own, ".latencyfs-stats", left out of listings: reading it
// gives the counts of the delayed requests ("in_flight", "max_in_flight" — the most that were
// ever being served at once —, "opens", "creates", "reads", "writes", "latency_us",
// "jitter_us"), one
// "name value" a line; writing or truncating it resets every count but in_flight.

#define FUSE_USE_VERSION 312
#include <fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <set>
#include <random>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kStatsPath = "/.latencyfs-stats";
// The file handle of the stats file: no descriptor is ever this large.
constexpr std::uint64_t kStatsHandle = UINT64_MAX;
constexpr int kCannotMount = 77;

struct TCounts {
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<std::uint64_t> opens{0};
    std::atomic<std::uint64_t> creates{0};
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> writes{0};
};

struct TState {
    int backing = -1; // the backing directory, which every path is resolved against
    std::chrono::microseconds latency{500};
    std::chrono::microseconds jitter{0};
    bool writebackFails = false;
    TCounts counts;
    // With writebackFails: the open files that were written to, whose flush fails.
    std::mutex lostMutex;
    std::set<std::uint64_t> lostWrites;
};

TState gState;

// One request that waits as if it went to a server: counted in flight from its start to its
// end, the wait first, then the work on the backing directory.
class TRoundTrip {
public:
    explicit TRoundTrip(std::atomic<std::uint64_t> &kind)
    {
        kind.fetch_add(1, std::memory_order_relaxed);
        TCounts &counts = gState.counts;
        const int now = counts.inFlight.fetch_add(1) + 1;
        int seen = counts.maxInFlight.load();
        while (now > seen && !counts.maxInFlight.compare_exchange_weak(seen, now)) {
        }
        // sleep_for may wake a little early on some clocks; the wait is a lower bound.
        const auto until = std::chrono::steady_clock::now() + Wait();
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_until(until);
    }
    ~TRoundTrip() { gState.counts.inFlight.fetch_sub(1); }
    TRoundTrip(const TRoundTrip &) = delete;
    TRoundTrip &operator=(const TRoundTrip &) = delete;

private:
    // The latency, give or take a random part of the jitter, each serving thread drawing its
    // own.
    static std::chrono::microseconds Wait()
    {
        const long long jitter = gState.jitter.count();
        if (jitter == 0)
            return gState.latency;
        thread_local std::minstd_rand random(static_cast<std::minstd_rand::result_type>(
            std::hash<std::thread::id>{}(std::this_thread::get_id())));
        std::uniform_int_distribution<long long> part(-jitter, jitter);
        return std::chrono::microseconds(std::max(0LL, gState.latency.count() + part(random)));
    }
};

bool IsStats(const char *path) { return path && kStatsPath == path; }

// The high-level interface names files from the mount's root ("/a/b"); the backing directory
// is opened once and everything is resolved relative to it.
const char *Relative(const char *path)
{
    while (*path == '/')
        ++path;
    return *path ? path : ".";
}

int Fail() { return -errno; }

int Descriptor(const fuse_file_info *info) { return static_cast<int>(info->fh); }

std::string StatsText()
{
    const TCounts &counts = gState.counts;
    char text[512];
    const int length = std::snprintf(
        text, sizeof text,
        "in_flight %d\nmax_in_flight %d\nopens %llu\ncreates %llu\nreads %llu\nwrites %llu\n"
        "latency_us %lld\njitter_us %lld\n",
        counts.inFlight.load(), counts.maxInFlight.load(),
        static_cast<unsigned long long>(counts.opens.load()),
        static_cast<unsigned long long>(counts.creates.load()),
        static_cast<unsigned long long>(counts.reads.load()),
        static_cast<unsigned long long>(counts.writes.load()),
        static_cast<long long>(gState.latency.count()),
        static_cast<long long>(gState.jitter.count()));
    return std::string(text, static_cast<std::size_t>(std::max(0, length)));
}

void ResetCounts()
{
    TCounts &counts = gState.counts;
    counts.maxInFlight.store(counts.inFlight.load());
    counts.opens.store(0);
    counts.creates.store(0);
    counts.reads.store(0);
    counts.writes.store(0);
}

void *Init(fuse_conn_info *, fuse_config *config)
{
    // Every read and write call goes to the file system as it was made, as on a share that
    // the client caches nothing of.
    config->direct_io = 1;
    config->use_ino = 1;
    return nullptr;
}

int GetAttr(const char *path, struct stat *status, fuse_file_info *info)
{
    if (IsStats(path)) {
        *status = {};
        status->st_mode = S_IFREG | 0666;
        status->st_nlink = 1;
        status->st_size = 4096; // an upper bound: direct reads end where the text ends
        status->st_uid = getuid();
        status->st_gid = getgid();
        return 0;
    }
    if (info && info->fh != kStatsHandle)
        return ::fstat(Descriptor(info), status) == 0 ? 0 : Fail();
    return ::fstatat(gState.backing, Relative(path), status, AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                      : Fail();
}

int ReadLink(const char *path, char *buffer, size_t size)
{
    const ssize_t length = ::readlinkat(gState.backing, Relative(path), buffer, size - 1);
    if (length < 0)
        return Fail();
    buffer[length] = '\0';
    return 0;
}

int ReadDir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
            fuse_readdir_flags)
{
    const int fd = ::openat(gState.backing, Relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Fail();
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    while (const dirent *entry = ::readdir(dir)) {
        struct stat status = {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    ::closedir(dir);
    return 0;
}

int MakeDir(const char *path, mode_t mode)
{
    return ::mkdirat(gState.backing, Relative(path), mode) == 0 ? 0 : Fail();
}

int Unlink(const char *path)
{
    if (IsStats(path))
        return -EPERM;
    return ::unlinkat(gState.backing, Relative(path), 0) == 0 ? 0 : Fail();
}

int RemoveDir(const char *path)
{
    return ::unlinkat(gState.backing, Relative(path), AT_REMOVEDIR) == 0 ? 0 : Fail();
}

int Symlink(const char *target, const char *path)
{
    return ::symlinkat(target, gState.backing, Relative(path)) == 0 ? 0 : Fail();
}

int Rename(const char *from, const char *to, unsigned int flags)
{
    if (IsStats(from) || IsStats(to))
        return -EPERM;
    return ::renameat2(gState.backing, Relative(from), gState.backing, Relative(to), flags) == 0
               ? 0
               : Fail();
}

int ChangeMode(const char *path, mode_t mode, fuse_file_info *info)
{
    if (IsStats(path))
        return -EPERM;
    if (info)
        return ::fchmod(Descriptor(info), mode) == 0 ? 0 : Fail();
    return ::fchmodat(gState.backing, Relative(path), mode, 0) == 0 ? 0 : Fail();
}

int ChangeOwner(const char *path, uid_t user, gid_t group, fuse_file_info *info)
{
    if (IsStats(path))
        return -EPERM;
    if (info)
        return ::fchown(Descriptor(info), user, group) == 0 ? 0 : Fail();
    return ::fchownat(gState.backing, Relative(path), user, group, AT_SYMLINK_NOFOLLOW) == 0
               ? 0
               : Fail();
}

int Truncate(const char *path, off_t size, fuse_file_info *info)
{
    if (IsStats(path) || (info && info->fh == kStatsHandle)) {
        ResetCounts();
        return 0;
    }
    if (info)
        return ::ftruncate(Descriptor(info), size) == 0 ? 0 : Fail();
    const int fd = ::openat(gState.backing, Relative(path), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Fail();
    const int result = ::ftruncate(fd, size) == 0 ? 0 : Fail();
    ::close(fd);
    return result;
}

int SetTimes(const char *path, const struct timespec times[2], fuse_file_info *info)
{
    if (IsStats(path))
        return 0;
    if (info)
        return ::futimens(Descriptor(info), times) == 0 ? 0 : Fail();
    return ::utimensat(gState.backing, Relative(path), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                        : Fail();
}

int Open(const char *path, fuse_file_info *info)
{
    if (IsStats(path)) {
        info->fh = kStatsHandle;
        if (info->flags & O_TRUNC)
            ResetCounts();
        return 0;
    }
    const TRoundTrip trip(gState.counts.opens);
    // O_NONBLOCK is kept: it is what keeps an open of a FIFO in the backing directory from
    // hanging a server thread.
    const int fd = ::openat(gState.backing, Relative(path), info->flags | O_CLOEXEC);
    if (fd < 0)
        return Fail();
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Create(const char *path, mode_t mode, fuse_file_info *info)
{
    if (IsStats(path))
        return -EEXIST;
    const TRoundTrip trip(gState.counts.creates);
    const int fd =
        ::openat(gState.backing, Relative(path), info->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return Fail();
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *info)
{
    if (info->fh == kStatsHandle) {
        const std::string text = StatsText();
        if (offset < 0 || static_cast<std::size_t>(offset) >= text.size())
            return 0;
        const std::size_t count = std::min(size, text.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, text.data() + offset, count);
        return static_cast<int>(count);
    }
    const TRoundTrip trip(gState.counts.reads);
    const ssize_t got = ::pread(Descriptor(info), buffer, size, offset);
    return got < 0 ? Fail() : static_cast<int>(got);
}

int Write(const char *, const char *buffer, size_t size, off_t offset, fuse_file_info *info)
{
    if (info->fh == kStatsHandle) {
        ResetCounts();
        return static_cast<int>(size);
    }
    const TRoundTrip trip(gState.counts.writes);
    if (gState.writebackFails) {
        const std::lock_guard lock(gState.lostMutex);
        gState.lostWrites.insert(info->fh);
        return static_cast<int>(size);
    }
    const ssize_t put = ::pwrite(Descriptor(info), buffer, size, offset);
    return put < 0 ? Fail() : static_cast<int>(put);
}

// Whether the writes through this open file were lost (with --writeback-fails).
bool WritesLost(const fuse_file_info *info)
{
    const std::lock_guard lock(gState.lostMutex);
    return gState.lostWrites.count(info->fh) != 0;
}

int Flush(const char *, fuse_file_info *info) { return WritesLost(info) ? -EIO : 0; }

int RefuseFlock(const char *, fuse_file_info *, int) { return -EOPNOTSUPP; }

int StatFs(const char *, struct statvfs *status)
{
    return ::fstatvfs(gState.backing, status) == 0 ? 0 : Fail();
}

int Release(const char *, fuse_file_info *info)
{
    if (info->fh != kStatsHandle) {
        {
            const std::lock_guard lock(gState.lostMutex);
            gState.lostWrites.erase(info->fh);
        }
        ::close(Descriptor(info));
    }
    return 0;
}

int Fsync(const char *, int dataOnly, fuse_file_info *info)
{
    if (info->fh == kStatsHandle)
        return 0;
    if (WritesLost(info))
        return -EIO;
    const int fd = Descriptor(info);
    return (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : Fail();
}

fuse_operations Operations(bool noFlock, bool writebackFails)
{
    fuse_operations ops = {};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.readdir = ReadDir;
    ops.mkdir = MakeDir;
    ops.unlink = Unlink;
    ops.rmdir = RemoveDir;
    ops.symlink = Symlink;
    ops.rename = Rename;
    ops.chmod = ChangeMode;
    ops.chown = ChangeOwner;
    ops.truncate = Truncate;
    ops.utimens = SetTimes;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = StatFs;
    ops.release = Release;
    ops.fsync = Fsync;
    // No flush: the kernel then stops asking, and close makes no round trip. No flock or
    // lock: the kernel then keeps locks itself, which is all that one machine needs.
    if (writebackFails)
        ops.flush = Flush;
    if (noFlock)
        ops.flock = RefuseFlock;
    return ops;
}

struct TArguments {
    std::string backing;
    std::string mountpoint;
    long latencyMicroseconds = 500;
    long jitterMicroseconds = 0;
    unsigned threads = 64;
    bool noFlock = false;
    bool writebackFails = false;
    bool allowOther = false;
    bool debug = false;
};

[[noreturn]] void Usage(const char *message)
{
    std::fprintf(stderr,
                 "maprsc_latencyfs: %s\n"
                 "usage: maprsc_latencyfs [--latency-us N] [--jitter-us J] [--threads N] "
                 "[--no-flock] [--writeback-fails] [--allow-other] [--debug] BACKING "
                 "MOUNTPOINT\n",
                 message);
    std::exit(2);
}

long Number(const char *text, const char *what)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0)
        Usage((std::string("not a number for ") + what + ": " + text).c_str());
    return value;
}

TArguments Parse(int argc, char **argv)
{
    TArguments arguments;
    std::vector<std::string> places;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--latency-us" && i + 1 < argc)
            arguments.latencyMicroseconds = Number(argv[++i], "--latency-us");
        else if (arg == "--jitter-us" && i + 1 < argc)
            arguments.jitterMicroseconds = Number(argv[++i], "--jitter-us");
        else if (arg == "--threads" && i + 1 < argc)
            arguments.threads = static_cast<unsigned>(std::max(1L, Number(argv[++i], "--threads")));
        else if (arg == "--no-flock")
            arguments.noFlock = true;
        else if (arg == "--writeback-fails")
            arguments.writebackFails = true;
        else if (arg == "--allow-other")
            arguments.allowOther = true;
        else if (arg == "--debug")
            arguments.debug = true;
        else if (!arg.empty() && arg[0] == '-')
            Usage(("unknown option " + std::string(arg)).c_str());
        else
            places.emplace_back(arg);
    }
    if (places.size() != 2)
        Usage("a backing directory and a mount point are needed");
    arguments.backing = places[0];
    arguments.mountpoint = places[1];
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    const TArguments arguments = Parse(argc, argv);
    gState.latency = std::chrono::microseconds(arguments.latencyMicroseconds);
    gState.jitter = std::chrono::microseconds(arguments.jitterMicroseconds);
    gState.writebackFails = arguments.writebackFails;
    gState.backing = ::open(arguments.backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gState.backing < 0) {
        std::fprintf(stderr, "maprsc_latencyfs: cannot open %s: %s\n", arguments.backing.c_str(),
                     std::strerror(errno));
        return 2;
    }
    // The default slack of 50 us would lengthen every short wait; the threads that serve
    // requests inherit this one's.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    // default_permissions: the kernel checks the mode bits, as it does on a local disk.
    std::string mountOptions = "default_permissions,fsname=latencyfs,subtype=latencyfs";
    if (arguments.allowOther)
        mountOptions += ",allow_other";
    std::vector<std::string> options = {argv[0], "-o", mountOptions};
    if (arguments.debug)
        options.emplace_back("-d");
    std::vector<char *> pointers;
    for (std::string &option : options)
        pointers.push_back(option.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(pointers.size()), pointers.data());

    const fuse_operations ops = Operations(arguments.noFlock, arguments.writebackFails);
    fuse *fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    // Parsing may have copied the arguments, and fuse_new keeps nothing of them. Freed on
    // every path: under LeakSanitizer a leak would turn the exit code that says "can't mount
    // here" into a crash.
    fuse_opt_free_args(&args);
    if (!fs)
        return 2;
    if (fuse_mount(fs, arguments.mountpoint.c_str()) != 0) {
        fuse_destroy(fs);
        return kCannotMount;
    }
    fuse_session *session = fuse_get_session(fs);
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_unmount(fs);
        fuse_destroy(fs);
        return 2;
    }
    fuse_loop_config *loop = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(loop, arguments.threads);
    fuse_loop_cfg_set_idle_threads(loop, arguments.threads);
    const int result = fuse_loop_mt(fs, loop);
    fuse_loop_cfg_destroy(loop);
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs);
    fuse_destroy(fs);
    ::close(gState.backing);
    return result == 0 ? 0 : 1;
}

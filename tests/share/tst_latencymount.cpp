// The latency mount itself, through which the tests and the benchmark try maprsc as on a slow
// file share: every open and read waits, requests from several threads overlap and are
// counted, and maprsc's file stream reads, writes and holds a map file through it as on a
// local disk.

#include "mapfile/RscField.h"
#include "platform/Files.h"
#include "platform/Search.h"

#include "LatencyMount.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QTest>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace QTest {
template <> inline char *toString(const std::string &text)
{
    return toString(QByteArray::fromStdString(text));
}
} // namespace QTest

namespace {

// A fresh directory of map files a0.map, a1.map, ..., made in the backing directory, so that
// making them costs no waits; gives their paths through the mount.
std::vector<std::string> MakeFiles(const std::string &directory, int count)
{
    mkdir(Backing(directory).c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        // Appended in steps: GCC 12 at -O2 takes the inlined operator+ chain for an
        // overlapping copy (a false -Wrestrict).
        std::string name = "a";
        name += std::to_string(i);
        name += ".map";
        MakeMapFileNamed(Backing(directory), name, "Rsc" + std::to_string(i));
        paths.push_back(Mounted(directory + "/" + name));
    }
    return paths;
}

// What a decoration does to a file at the system's level: open, read the field, close.
void ReadField(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    std::array<char, kRscFieldLength> field;
    const ssize_t got = pread(fd, field.data(), field.size(), kRscFieldOffset);
    close(fd);
    if (got != static_cast<ssize_t>(field.size()))
        throw std::runtime_error("short read of " + path);
}

} // namespace

class TLatencyMountTest : public QObject {
    Q_OBJECT

private slots:
    void init() { ResetMountStats(); }

    // One reader, one file after the other: each open and each read waits the whole latency,
    // and never more than one request is in flight.
    void sequentialReaderWaitsEveryRequest()
    {
        constexpr int kFiles = 20;
        const std::vector<std::string> paths = MakeFiles("sequential", kFiles);
        const long long latencyUs = ReadMountStats().at("latency_us");
        QVERIFY(latencyUs > 0);
        ResetMountStats();

        const auto start = std::chrono::steady_clock::now();
        for (const std::string &path : paths)
            ReadField(path);
        const auto elapsed = std::chrono::steady_clock::now() - start;

        const TMountStats stats = ReadMountStats();
        QCOMPARE(stats.at("opens"), static_cast<long long>(kFiles));
        QCOMPARE(stats.at("reads"), static_cast<long long>(kFiles));
        QCOMPARE(stats.at("writes"), 0LL);
        QCOMPARE(stats.at("max_in_flight"), 1LL);
        QCOMPARE(stats.at("in_flight"), 0LL);
        // A lower bound only: a loaded machine may take any time longer.
        const auto floor = std::chrono::microseconds(2 * kFiles * latencyUs);
        QVERIFY2(elapsed >= floor,
                 qPrintable(QString("%1 us for %2 files, less than two waits of %3 us each")
                                .arg(std::chrono::duration_cast<std::chrono::microseconds>(
                                         elapsed)
                                         .count())
                                .arg(kFiles)
                                .arg(latencyUs)));
    }

    // Several readers at once: their requests overlap at the server, and the count of those
    // in flight comes back to zero.
    void parallelReadersOverlap()
    {
        constexpr int kThreads = 8;
        constexpr int kPerThread = 8;
        const std::vector<std::string> paths = MakeFiles("parallel", kThreads * kPerThread);
        ResetMountStats();

        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < kThreads; ++t)
            readers.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                try {
                    for (int i = 0; i < kPerThread; ++i)
                        ReadField(paths[static_cast<std::size_t>(t * kPerThread + i)]);
                } catch (const std::exception &) {
                    failures.fetch_add(1);
                }
            });
        for (std::thread &reader : readers)
            reader.join();
        QCOMPARE(failures.load(), 0);

        const TMountStats stats = ReadMountStats();
        QCOMPARE(stats.at("opens"), static_cast<long long>(kThreads * kPerThread));
        QCOMPARE(stats.at("reads"), static_cast<long long>(kThreads * kPerThread));
        QVERIFY2(stats.at("max_in_flight") > 1, "no two requests were ever served at once");
        QVERIFY(stats.at("max_in_flight") <= kThreads);
        QCOMPARE(stats.at("in_flight"), 0LL);
    }

    // The listing, the reads and a rename's check and write of the field, through the mount,
    // make exactly the requests they make on a disk, and change only the field's bytes.
    void mapFileThroughMount()
    {
        mkdir(Backing("stream").c_str(), 0755);
        const std::string backingPath = MakeMapFileNamed(Backing("stream"), "Sheet.map", "Old");
        MakeMapFileNamed(Backing("stream"), "other.SIT", "Other");
        WriteWholeFile(Backing("stream/notes.txt"), "not a map");
        const std::string before = ReadWholeFile(backingPath);
        const std::string path = Mounted("stream/Sheet.map");

        QCOMPARE(FindFiles(Mounted("stream"), "*.map;*.sit"),
                 (std::vector<std::string>{"other.SIT", "Sheet.map"}));
        ResetMountStats();
        QCOMPARE(ReadRscName(path), std::string("Old"));
        ReplaceRscName(path, "Old", "Renamed");
        QCOMPARE(ReadRscName(path), std::string("Renamed"));

        const TMountStats stats = ReadMountStats();
        QCOMPARE(stats.at("opens"), 3LL);
        QCOMPARE(stats.at("reads"), 3LL);
        QCOMPARE(stats.at("writes"), 1LL);
        std::string expected = before;
        const std::string stored("Renamed.rsc\0", 12);
        expected.replace(kRscFieldOffset, stored.size(), stored);
        QCOMPARE(ReadWholeFile(backingPath), expected);
    }

    // A stream's exclusive hold works through the mount: while one stream has the file, no
    // other stream opens it, and a rename through the mount leaves the file as it was.
    void streamHoldsFileThroughMount()
    {
        mkdir(Backing("held").c_str(), 0755);
        const std::string backingPath = MakeMapFileNamed(Backing("held"), "Held.map", "Old");
        const std::string before = ReadWholeFile(backingPath);
        const std::string path = Mounted("held/Held.map");
        {
            TFileStream held(path, TFileAccess::Read);
            QVERIFY_THROWS_EXCEPTION(EFOpenError, TFileStream(path, TFileAccess::Read));
            QVERIFY_THROWS_EXCEPTION(EFOpenError, ReplaceRscName(path, "Old", "New"));
        }
        QCOMPARE(ReadWholeFile(backingPath), before);
        ReplaceRscName(path, "Old", "New");
        QCOMPARE(ReadRscName(path), std::string("New"));
    }

    // Where the kernel grants no lease on the mount (as on shares), the stream holds files
    // with flock: that must keep a second open file out through the mount as well.
    void flockIsExclusiveThroughMount()
    {
        mkdir(Backing("locked").c_str(), 0755);
        MakeMapFileNamed(Backing("locked"), "Locked.map", "Old");
        const std::string path = Mounted("locked/Locked.map");
        const int first = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int second = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(first >= 0 && second >= 0);
        QCOMPARE(flock(first, LOCK_EX | LOCK_NB), 0);
        errno = 0;
        QCOMPARE(flock(second, LOCK_EX | LOCK_NB), -1);
        QCOMPARE(errno, EWOULDBLOCK);
        QCOMPARE(flock(first, LOCK_UN), 0);
        QCOMPARE(flock(second, LOCK_EX | LOCK_NB), 0);
        close(second);
        close(first);
    }
};

int main(int argc, char **argv)
{
    if (SkipWithoutLatencyMount())
        return 77;
    QCoreApplication app(argc, argv);
    TLatencyMountTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_latencymount.moc"

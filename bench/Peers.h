#pragma once

// The script a user would write instead of the window (bench/peers/peer.py, in Python 3),
// run in a process of its own that stays up for the whole benchmark, so that only its work
// is timed. Where there is no Python 3 (or on Windows), there is no peer.

#include <memory>
#include <string>

struct TPeerTimes {
    double listSeconds = 0; // scandir, masks, sort
    double workSeconds = 0; // every file's open, lock, read (and write), close
};

class TPythonPeer {
public:
    // The peer, or null where it can't be started.
    static std::unique_ptr<TPythonPeer> Start();
    virtual ~TPythonPeer() = default;

    // Lists and reads every map file of directory, with threads threads (1: in a plain loop).
    virtual TPeerTimes Read(const std::string &directory, int threads) = 0;
    // Lists, then stores stored at 288 into every file whose field begins with oldName.
    virtual TPeerTimes Rename(const std::string &directory, int threads,
                              const std::string &oldName, const std::string &stored) = 0;
};

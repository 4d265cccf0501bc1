#!/usr/bin/env python3
"""The script a user would write instead of the window, timed by the benchmark.

Lists a directory's map files (scandir, *.map and *.sit in any case, no hidden files, regular
files and links to them), sorts them by their casefolded names, and reads the Rsc field of
each: open, flock without waiting, pread of 127 bytes at 288, close. Its rename does the same
with the file opened for reading and writing, checks that the field begins with the old name
and writes the stored name at 288. With more than one thread, the files go to a pool of that
many threads (concurrent.futures), as a user would write it.

It stays running and serves the benchmark one command a line on its standard input, so that
the interpreter's start is not timed; each answer is one line of seconds:

    read DIRECTORY THREADS            -> "LIST_SECONDS WORK_SECONDS CHECKSUM"
    rename DIRECTORY THREADS OLD NEW  -> "LIST_SECONDS WORK_SECONDS COUNT"

OLD and NEW are hexadecimal bytes (NEW as stored: the name, ".rsc" and a zero byte).
"""

import concurrent.futures
import fcntl
import os
import sys
import time

FIELD_OFFSET = 288
FIELD_LENGTH = 127
SUFFIXES = (".map", ".sit")


def list_map_files(directory):
    names = []
    with os.scandir(directory) as entries:
        for entry in entries:
            name = entry.name
            if name.startswith(".") or not name.lower().endswith(SUFFIXES):
                continue
            if entry.is_file():
                names.append(name)
    names.sort(key=str.casefold)
    return [os.path.join(directory, name) for name in names]


def read_field(path):
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return os.pread(fd, FIELD_LENGTH, FIELD_OFFSET)
    finally:
        os.close(fd)


def rename_field(path, old, stored):
    fd = os.open(path, os.O_RDWR | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        if not os.pread(fd, FIELD_LENGTH, FIELD_OFFSET).startswith(old):
            return 0
        os.pwrite(fd, stored, FIELD_OFFSET)
        return 1
    finally:
        os.close(fd)


def run(paths, threads, work):
    if threads <= 1:
        return [work(path) for path in paths]
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        return list(pool.map(work, paths))


def serve(line):
    words = line.split()
    command, directory, threads = words[0], words[1], int(words[2])
    start = time.perf_counter()
    paths = list_map_files(directory)
    listed = time.perf_counter()
    if command == "read":
        fields = run(paths, threads, read_field)
        result = sum(len(field) for field in fields)
    elif command == "rename":
        old, stored = bytes.fromhex(words[3]), bytes.fromhex(words[4])
        result = sum(run(paths, threads, lambda path: rename_field(path, old, stored)))
    else:
        raise ValueError("unknown command " + command)
    done = time.perf_counter()
    return "%.9f %.9f %d" % (listed - start, done - listed, result)


def main():
    for line in sys.stdin:
        if line.strip():
            print(serve(line), flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# The mount that the Windows tests reach as a network drive (W:, see CMakeLists.txt): a share
# that caches writes and loses them, whose flush reports EIO (maprsc_latencyfs
# --writeback-fails, built here with the host's compiler, as the Windows build has none).
#
#   writeback-mount.sh start SOURCE_DIR DIR    mounts DIR/backing on DIR/mnt
#   writeback-mount.sh stop SOURCE_DIR DIR
#
# start exits 77 (skipped) where the file system can't be built or mounted here.
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: $0 start|stop SOURCE_DIR DIR" >&2; exit 2; }
source_dir=$2
dir=$3
mount_script=$source_dir/scripts/latency-mount
case "$1" in
start)
    mkdir -p "$dir"
    fs=$dir/maprsc_latencyfs
    if ! command -v c++ >/dev/null || ! pkg-config --exists fuse3 2>/dev/null; then
        echo "skipped" >"$dir/skipped"
        echo "no host compiler or libfuse3-dev: no write-back mount"
        exit 77
    fi
    if [ ! -x "$fs" ] || [ "$source_dir/bench/share/LatencyFs.cpp" -nt "$fs" ]; then
        # shellcheck disable=SC2046
        c++ -std=c++20 -O1 -o "$fs" "$source_dir/bench/share/LatencyFs.cpp" \
            $(pkg-config --cflags --libs fuse3) || exit 1
    fi
    exec bash "$mount_script" start "$fs" "$dir" 0 "" --writeback-fails
    ;;
stop)
    exec bash "$mount_script" stop "$dir"
    ;;
*)
    echo "usage: $0 start|stop SOURCE_DIR DIR" >&2
    exit 2
    ;;
esac

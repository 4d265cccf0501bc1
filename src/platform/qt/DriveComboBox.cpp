#include "DriveComboBox.h"

#include "DirectoryListBox.h"
#include "ShownText.h"
#include "platform/Search.h"

#include <QStorageInfo>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace {

// Kernel interfaces and other file systems that hold no files of the user's.
constexpr std::array<std::string_view, 22> kPseudoFileSystems = {
    "proc",       "sysfs",   "cgroup",    "cgroup2",     "devpts", "devtmpfs",
    "mqueue",     "debugfs", "tracefs",   "securityfs",  "pstore", "bpf",
    "configfs",   "fusectl", "hugetlbfs", "binfmt_misc", "autofs", "efivarfs",
    "rpc_pipefs", "nsfs",    "selinuxfs", "fuse.portal",
};

bool IsBelow(const std::string &path, std::string_view top) {
    return path.size() >= top.size() && path.compare(0, top.size(), top) == 0 &&
           (path.size() == top.size() || path[top.size()] == '/');
}

bool IsDirectory(const std::string &path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// path, and the file system it is on (following links) when stat can tell.
TPathOnFileSystem OnFileSystem(const std::string &path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return {path, std::nullopt};
    return {path, static_cast<std::uint64_t>(status.st_dev)};
}

// path with every link resolved, or "" when that can't be done.
std::string ResolvedPath(const std::string &path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// The directory above path: "/a" for "/a/b", "/" for "/a" and for "/".
std::string ParentOf(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Among drives[i] for the i that keep(i) accepts, the one with the longest mount point above
// path ("/" is above every path), or -1.
template <typename Keep>
int LongestAbove(const std::vector<TPathOnFileSystem> &drives, const std::string &path,
                 Keep keep) {
    int best = -1;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const std::string &point = drives[i].path;
        if (!keep(i) || (point != "/" && !IsBelow(path, point)))
            continue;
        if (best < 0 || point.size() > bestLength) {
            best = static_cast<int>(i);
            bestLength = point.size();
        }
    }
    return best;
}

// The mount points of the real, ready file systems, "/" first, each once.
std::vector<std::string> MountPoints() {
    std::vector<std::string> points;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        if (!IsRealFileSystem(volume.fileSystemType().toStdString()))
            continue;
        std::string point = FileNameBytes(volume.rootPath());
        // Kernel interfaces can carry real file system types (a tmpfs under /sys); files
        // bound over single files are no drives.
        if (IsBelow(point, "/proc") || IsBelow(point, "/sys") || !IsDirectory(point))
            continue;
        points.push_back(std::move(point));
    }
    points.emplace_back("/"); // always there, whatever the mount table says
    std::sort(points.begin(), points.end(), [](const std::string &a, const std::string &b) {
        if ((a == "/") != (b == "/"))
            return a == "/";
        return a < b;
    });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

} // namespace

bool IsRealFileSystem(const std::string &type) {
    return std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), type) ==
           kPseudoFileSystems.end();
}

TDriveComboBox::TDriveComboBox(QWidget *parent)
    : QComboBox(parent) {
    SetMountPoints(MountPoints());
    connect(this, &QComboBox::activated, &events_, [this](int drive) {
        RaiseEvent(events_, [this, drive] { DriveChosen(drive); });
    });
}

void TDriveComboBox::SetDirList(TDirectoryListBox *dirList) {
    dirList_ = dirList;
    dirList_->SetDirectoryFollower(
        [this](const std::string &directory) { FollowDirectory(directory); });
    if (!dirList_->Directory().empty())
        FollowDirectory(dirList_->Directory());
}

void TDriveComboBox::SetMountPoints(std::vector<std::string> mountPoints) {
    clear();
    drives_.clear();
    for (auto &point : mountPoints) {
        addItem(ShownFileName(point));
        drives_.push_back(Drive{std::move(point), {}});
    }
    shownDrive_ = 0;
    if (dirList_ && !dirList_->Directory().empty())
        FollowDirectory(dirList_->Directory());
}

int TDriveComboBox::DriveOf(const std::string &directory) const {
    std::vector<TPathOnFileSystem> drives;
    drives.reserve(drives_.size());
    for (const Drive &drive : drives_)
        drives.push_back(OnFileSystem(drive.mountPoint));
    const TPathOnFileSystem place = OnFileSystem(directory);
    return DriveHolding(drives, place, place.fileSystem ? ResolvedPath(directory) : std::string());
}

void TDriveComboBox::FollowDirectory(const std::string &directory) {
    shownDrive_ = DriveOf(directory);
    drives_[static_cast<std::size_t>(shownDrive_)].lastVisited = directory;
    setCurrentIndex(shownDrive_);
}

void TDriveComboBox::DriveChosen(int drive) {
    // Shows the tree's drive until the tree has moved, so a drive that can't be entered
    // leaves the box as it was.
    setCurrentIndex(shownDrive_);
    if (drive < 0 || drive >= DriveCount() || drive == shownDrive_ || !dirList_)
        return;
    // From here until the new directory's Rsc names have been read.
    const TWaitCursor wait;
    const Drive &chosen = drives_[static_cast<std::size_t>(drive)];
    dirList_->SetDirectory(DirectoryToEnter(
        chosen.lastVisited, chosen.mountPoint, [&](const std::string &candidate) {
            if (ListingError(candidate) != 0)
                return TDirectoryState::NotEnterable;
            return DriveOf(candidate) == drive ? TDirectoryState::Enterable
                                               : TDirectoryState::OffDrive;
        }));
}

int DriveHolding(const std::vector<TPathOnFileSystem> &drives, const TPathOnFileSystem &directory,
                 const std::string &resolvedPath) {
    const auto onItsFileSystem = [&](std::size_t i) {
        return directory.fileSystem && drives[i].fileSystem == directory.fileSystem;
    };
    int first = -1;
    for (std::size_t i = 0; i < drives.size() && first < 0; ++i) {
        if (onItsFileSystem(i))
            first = static_cast<int>(i);
    }
    if (first < 0) {
        const int drive = LongestAbove(drives, directory.path, [](std::size_t) { return true; });
        return drive < 0 ? 0 : drive;
    }
    int drive = LongestAbove(drives, directory.path, onItsFileSystem);
    if (drive < 0 && !resolvedPath.empty())
        drive = LongestAbove(drives, resolvedPath, onItsFileSystem);
    return drive < 0 ? first : drive;
}

std::string DirectoryToEnter(const std::string &lastVisited, const std::string &mountPoint,
                             const std::function<TDirectoryState(const std::string &)> &stateOf) {
    if (lastVisited.empty())
        return mountPoint;
    for (std::string candidate = lastVisited; candidate != mountPoint;
         candidate = ParentOf(candidate)) {
        switch (stateOf(candidate)) {
        case TDirectoryState::Enterable:
            return candidate;
        case TDirectoryState::OffDrive:
            return mountPoint;
        case TDirectoryState::NotEnterable:
            break;
        }
        if (candidate == "/")
            break;
    }
    return mountPoint;
}

/*
 * Offers the mounted file systems as drives and keeps the box and the directory tree in step. A
 * choice in the box doesn't move the box itself: DriveChosen asks the tree to change directory,
 * and the tree's follower, FollowDirectory, then selects the drive that holds the new directory.
 * Rows of the box and entries of drives_ share their indexes, and shownDrive_ is the one that the
 * tree is on.
 */
#include "DriveComboBox.h"

#include "DirectoryListBox.h"
#include "ShownText.h"

#include <QStorageInfo>

#include <algorithm>
#include <array>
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

// The next character must end the name: "/home/a" is below "/home", "/homework" isn't. With "/" as
// top this fails for "/home", so DriveOf treats the root separately.
bool IsBelow(const std::string &path, std::string_view top) {
    return path.size() >= top.size() && path.compare(0, top.size(), top) == 0 &&
           (path.size() == top.size() || path[top.size()] == '/');
}

bool IsDirectory(const std::string &path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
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
    // May repeat a root already found; sorting brings equal points together, which std::unique
    // needs to remove them.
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

// Types not in the table count as real, so an unfamiliar file system is still offered.
bool IsRealFileSystem(const std::string &type) {
    return std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), type) ==
           kPseudoFileSystems.end();
}

TDriveComboBox::TDriveComboBox(QWidget *parent)
    : QComboBox(parent) {
    SetMountPoints(MountPoints());
    // Qt emits activated for the user's choices and not for setCurrentIndex, so following the tree
    // can't come back here as a choice.
    connect(
        this, &QComboBox::activated, &events_, [this](int drive) { DriveChosen(drive); },
        Qt::QueuedConnection);
}

void TDriveComboBox::SetDirList(TDirectoryListBox *dirList) {
    dirList_ = dirList;
    dirList_->SetDirectoryFollower(
        [this](const std::string &directory) { FollowDirectory(directory); });
    // A tree that is already open won't report its directory until it moves, so the box catches up
    // now.
    if (!dirList_->Directory().empty())
        FollowDirectory(dirList_->Directory());
}

// Forgets the directories last visited. The list needs at least one entry, as FollowDirectory
// indexes drives_ without a check.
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

// The longest mount point wins: with "/", "/media" and "/media/usb", the directory
// "/media/usb/maps" gives index 2. Paths are compared as text, and with no match the result is 0.
int TDriveComboBox::DriveOf(const std::string &directory) const {
    int best = 0;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        const std::string &point = drives_[i].mountPoint;
        const bool holds = point == "/" || IsBelow(directory, point);
        if (holds && point.size() >= bestLength) {
            best = static_cast<int>(i);
            bestLength = point.size();
        }
    }
    return best;
}

void TDriveComboBox::FollowDirectory(const std::string &directory) {
    shownDrive_ = DriveOf(directory);
    // Remembered per drive, so that choosing the drive again returns to this directory.
    drives_[static_cast<std::size_t>(shownDrive_)].lastVisited = directory;
    setCurrentIndex(shownDrive_);
}

void TDriveComboBox::DriveChosen(int drive) {
    // Shows the tree's drive until the tree has moved, so a drive that can't be entered
    // leaves the box as it was.
    setCurrentIndex(shownDrive_);
    // The call is queued, so the drives may have been replaced by a shorter list since the choice.
    // Choosing the drive already shown leaves the tree where it is.
    if (drive < 0 || drive >= DriveCount() || drive == shownDrive_ || !dirList_)
        return;
    const Drive &chosen = drives_[static_cast<std::size_t>(drive)];
    dirList_->SetDirectory(chosen.lastVisited.empty() ? chosen.mountPoint : chosen.lastVisited);
}

#pragma once

// The drive selector: the mounted, ready, real file systems, shown by mount point with "/"
// first. It always shows the drive that holds the linked tree's directory, decided by the
// file system the directory is on rather than by the text of its path. Choosing another drive
// moves the tree to the directory last visited on it in this run (or, once that can't be
// entered, its nearest ancestor on the drive that can), else to its mount point.

#include "platform/qt/Controls.h"

#include <QComboBox>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget *parent = nullptr);

    void SetDirList(TDirectoryListBox *dirList);

    // Offers these mount points in place of the mounted file systems, in the order given,
    // with nothing visited yet.
    void SetMountPoints(std::vector<std::string> mountPoints);

    int DriveCount() const { return static_cast<int>(drives_.size()); }
    const std::string &MountPoint(int drive) const {
        return drives_[static_cast<std::size_t>(drive)].mountPoint;
    }
    // The drive that holds directory: see DriveHolding.
    int DriveOf(const std::string &directory) const;

private:
    struct Drive {
        std::string mountPoint;
        std::string lastVisited;
    };

    void FollowDirectory(const std::string &directory);
    void DriveChosen(int drive);

    std::vector<Drive> drives_;
    int shownDrive_ = 0;
    TDirectoryListBox *dirList_ = nullptr;
    TEventTarget events_;
};

// Whether a file system of this type holds files of the user's (not proc, sysfs and the like).
bool IsRealFileSystem(const std::string &type);

// The decisions of the drive box, apart from the system calls that feed them, so that every
// back end makes them alike.

// A path and the file system it is on, where that could be found out.
struct TPathOnFileSystem {
    std::string path;
    std::optional<std::uint64_t> fileSystem;
};

// Which of drives (by mount point) holds directory, whose path with links resolved is
// resolvedPath ("" when unknown). Among the drives whose mount point is on directory's file
// system, the one with the longest mount point above the path, else above the resolved path,
// else the first of them. Where the directory's file system is unknown, or no drive is on it,
// the drive with the longest mount point above the path. "/" is above every path; with no
// drive above, drive 0.
int DriveHolding(const std::vector<TPathOnFileSystem> &drives, const TPathOnFileSystem &directory,
                 const std::string &resolvedPath);

// What a directory offers to a drive box that would take the tree there.
enum class TDirectoryState {
    Enterable,    // there, on the drive, and can be listed
    NotEnterable, // gone, not a directory, or can't be listed
    OffDrive,     // can be listed, but on another drive
};

// Where choosing a drive takes the tree: lastVisited ("" when nothing was visited) if it can
// be entered, else the nearest of its ancestors that can, as long as the way up stays on the
// drive, else mountPoint. stateOf tells how each candidate stands; it is not asked about
// mountPoint, which is entered whatever it holds (so that a drive gone altogether is
// reported).
std::string DirectoryToEnter(const std::string &lastVisited, const std::string &mountPoint,
                             const std::function<TDirectoryState(const std::string &)> &stateOf);

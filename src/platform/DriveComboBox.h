#pragma once

// The drive selector: the mounted, ready, real file systems, shown by mount point with "/"
// first. It always shows the drive that holds the linked tree's directory. Choosing another
// drive moves the tree to the directory last visited on it in this run, else to its mount
// point.

#include "platform/Controls.h"

#include <QComboBox>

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
    // The drive that holds directory: the one with the longest mount point above it.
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

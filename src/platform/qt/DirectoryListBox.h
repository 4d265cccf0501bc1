#pragma once

// The directory tree: the path from "/" down to the current directory, one indented line per
// ancestor, then the current directory's subdirectories. A double click or Enter on a line
// enters that directory: the linked file list is refilled first, then the tree, then OnChange
// is raised. A directory that can't be entered raises and changes nothing. At start-up the
// tree opens without a change event, and opens even where the directory can't be listed.

#include <QListView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/Controls.h"

class TFileListBox;
class TDirectoryLinesModel;

class TDirectoryListBox : public QListView {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget *parent = nullptr);
    ~TDirectoryListBox() override;

    // The file list that follows the tree.
    void SetFileList(TFileListBox *fileList);

    // Enters directory ("/" for the root, otherwise without trailing "/"): lists its
    // subdirectories and refills the linked file list (either may raise, and then nothing
    // has changed), shows the new lines, then raises OnChange.
    void SetDirectory(std::string directory);
    const std::string &Directory() const { return directory_; }

    // Opens the tree at directory, as SetDirectory does but without raising OnChange: the
    // start-up of a window. A directory that can't be listed is opened all the same, with the
    // path down to it, no subdirectories and an empty file list, so that the user can move
    // on; the listing's failure (EDirectoryError) is raised afterwards, as an event of the
    // tree's own, and so reaches the application's error box once the message loop runs.
    void OpenAt(std::string directory);

    // The path of each line, top to bottom, how deep it is indented, and whether it is drawn
    // open: the lines of the path down to the current directory are, its subdirectories not.
    int LineCount() const;
    const std::string &LinePath(int line) const;
    int LineDepth(int line) const;
    bool LineOpen(int line) const;

    // Enters the directory of line, later, from the event loop, as Enter on it does.
    void OpenLine(int line);

    void SetItemHeight(int height);

    // Raised after the tree has entered another directory and the file list has been refilled.
    std::function<void()> OnChange;

    // Told of every directory entered, before OnChange, so that a drive box can follow.
    void SetDirectoryFollower(std::function<void(const std::string &)> follower);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void QueueEnter(const QModelIndex &index);
    void EnterLine(const QModelIndex &index);
    // Shows the path down to directory and then its subdirectories, with directory's line
    // current, and tells the follower.
    void Show(std::string directory, const std::vector<std::string> &subdirectories);

    std::string directory_;
    TFileListBox *fileList_ = nullptr;
    std::unique_ptr<TDirectoryLinesModel> model_;
    TItemHeightDelegate *delegate_;
    std::function<void(const std::string &)> follower_;
    TEventTarget events_;
};

/*
 * Shows a directory path and its subdirectories as an indented flat list, and moves to another
 * directory when a line is entered. Double clicks, Enter and OpenLine all queue a call that looks
 * up the line's path and passes it to SetDirectory. That lists the subdirectories and refills the
 * linked file list before Show swaps the model's lines, makes the directory's own line current and
 * calls the follower; OnChange comes last. OpenAt takes the same path without OnChange, and still
 * shows a directory whose listing fails. The model holds the lines, and the delegate reads each
 * line's depth from it to indent the row.
 */
#include "DirectoryListBox.h"

#include "Accessibility.h"
#include "platform/Errors.h"
#include "FileListBox.h"
#include "platform/Search.h"
#include "ShownText.h"
#include "StatusLine.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <memory>

namespace {

constexpr int kIndentPerLevel = 10;
const QString kReadingText = QStringLiteral("Reading the directory");
// Carries a line's depth from the model to the delegate, which uses it for both the row's width
// and its drawn position.
constexpr int kDepthRole = Qt::UserRole;

struct TLine {
    std::string path;
    std::string label; // what the line shows: "/" or the directory's own name
    int depth = 0;
    bool open = false; // an ancestor of the current directory, or the current one
};

// The root already ends in a slash, so "/" and "usr" give "/usr", while "/usr" and "share" give
// "/usr/share".
std::string JoinDirectory(const std::string &directory, std::string_view name) {
    std::string path = directory;
    if (path != "/")
        path += '/';
    path += name;
    return path;
}

// "/" and no trailing "/" otherwise.
std::string Normalized(std::string directory) {
    // Stopping at one character keeps the root's own slash: "/usr//" becomes "/usr" and "//"
    // becomes "/". An empty string is taken as the root.
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    return directory.empty() ? std::string("/") : directory;
}

// Builds the open lines first, then the closed ones. "/usr/share" with the subdirectory "doc"
// gives "/" at depth 0, "/usr" at 1, "/usr/share" at 2, and "/usr/share/doc" at 3, not open. Show
// relies on this order to find the current line.
std::vector<TLine> LinesFor(const std::string &directory,
                            const std::vector<std::string> &subdirectories) {
    std::vector<TLine> lines;
    lines.push_back(TLine{"/", "/", 0, true});
    std::size_t start = 1;
    while (start < directory.size()) {
        std::size_t end = directory.find('/', start);
        if (end == std::string::npos)
            end = directory.size();
        // A doubled slash leaves an empty piece between start and end, which gets no line and so
        // adds no depth.
        if (end > start) {
            lines.push_back(TLine{directory.substr(0, end), directory.substr(start, end - start),
                                  static_cast<int>(lines.size()), true});
        }
        start = end + 1;
    }
    // Taken before the loop below, because lines.size() grows there while all subdirectories share
    // one depth.
    const int depth = static_cast<int>(lines.size());
    lines.reserve(lines.size() + subdirectories.size());
    for (const auto &name : subdirectories)
        lines.push_back(TLine{JoinDirectory(directory, name), name, depth, false});
    return lines;
}

// Indents each line by its depth.
class TDirectoryDelegate final : public TItemHeightDelegate {
public:
    using TItemHeightDelegate::TItemHeightDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem indented = option;
        indented.rect = DrawnRect(option, index);
        TItemHeightDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QSize size = TItemHeightDelegate::sizeHint(option, index);
        // The indent is added to the width the text needs: a line at depth 3 asks for 30 pixels
        // more.
        size.rwidth() += index.data(kDepthRole).toInt() * kIndentPerLevel;
        return size;
    }

protected:
    QRect DrawnRect(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QRect indented = option.rect;
        // Only the left edge moves, so the row gets narrower and its right edge stays within
        // option.rect.
        indented.setLeft(option.rect.left() + index.data(kDepthRole).toInt() * kIndentPerLevel);
        return indented;
    }
};

} // namespace

class TDirectoryLinesModel final : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines_.size());
    }

    QVariant data(const QModelIndex &index, int role) const override {
        // Turns away invalid indexes, rows out of range and indexes of another model, so the
        // lookup below stays within lines_.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        const TLine &line = lines_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return ShownFileName(line.label);
        case Qt::DecorationRole:
            return QApplication::style()->standardIcon(line.open ? QStyle::SP_DirOpenIcon
                                                                 : QStyle::SP_DirIcon);
        case kDepthRole:
            return line.depth;
        default:
            return {};
        }
    }

    void Replace(std::vector<TLine> lines) {
        // The reset makes every persistent index into the old lines invalid, which is how
        // EnterLine recognises a queued call whose line has gone.
        beginResetModel();
        lines_ = std::move(lines);
        endResetModel();
    }

    const std::vector<TLine> &Lines() const { return lines_; }

private:
    std::vector<TLine> lines_;
};

TDirectoryListBox::TDirectoryListBox(QWidget *parent)
    : QListView(parent)
    , model_(std::make_unique<TDirectoryLinesModel>())
    , delegate_(new TDirectoryDelegate(this)) {
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(delegate_);
    setModel(model_.get());
    connect(this, &QAbstractItemView::doubleClicked, &events_,
            [this](const QModelIndex &index) { QueueEnter(index); });
}

TDirectoryListBox::~TDirectoryListBox() {
    // model_ is destroyed before the QListView base, so the view lets go of it first.
    setModel(nullptr);
}

void TDirectoryListBox::SetFileList(TFileListBox *fileList) {
    fileList_ = fileList;
}

void TDirectoryListBox::SetDirectoryFollower(std::function<void(const std::string &)> follower) {
    follower_ = std::move(follower);
}

void TDirectoryListBox::SetDirectory(std::string directory) {
    // The refill, and the pass that the change event runs, take a while in a large directory;
    // nothing is painted until that pass reports.
    const TWaitCursor wait;
    const TBusyShown busy(window()->findChild<TStatusLine *>(), kReadingText);
    directory = Normalized(std::move(directory));
    const auto subdirectories = FindSubdirectories(directory);
    // Runs before Show, so that if the file list raises, the tree still has its old lines and
    // directory_.
    if (fileList_)
        fileList_->SetDirectory(directory);
    Show(std::move(directory), subdirectories);
    if (OnChange)
        OnChange();
}

void TDirectoryListBox::OpenAt(std::string directory) {
    directory = Normalized(std::move(directory));
    // Asked first, so that a directory that can't be listed takes the branch below instead of
    // raising from here.
    if (const int error = ListingError(directory); error != 0) {
        if (fileList_)
            fileList_->SetDirectoryUnlisted(directory);
        Show(directory, {});
        // Thrown from the queued call, so OpenAt itself returns normally. The path and error are
        // captured by value because the call runs after these locals are gone.
        RaiseEvent(events_, [directory, error] { throw EDirectoryError(directory, error); });
        return;
    }
    const auto subdirectories = FindSubdirectories(directory);
    if (fileList_)
        fileList_->SetDirectory(directory);
    Show(std::move(directory), subdirectories);
}

void TDirectoryListBox::Show(std::string directory,
                             const std::vector<std::string> &subdirectories) {
    auto lines = LinesFor(directory, subdirectories);
    // Row of the last open line. Row 0 is the root and open lines come first, so the scan ends at
    // the directory itself: row 2 for "/usr/share".
    const int current = [&] {
        int row = 0;
        while (row + 1 < static_cast<int>(lines.size()) &&
               lines[static_cast<std::size_t>(row + 1)].open)
            ++row;
        return row;
    }();
    model_->Replace(std::move(lines));
    directory_ = std::move(directory);
    // Must follow Replace, since the model's reset clears the view's current index.
    setCurrentIndex(model_->index(current));
    scrollTo(currentIndex());

    if (follower_)
        follower_(directory_);
}

int TDirectoryListBox::LineCount() const {
    return static_cast<int>(model_->Lines().size());
}

// The line isn't checked and must be from 0 to LineCount() - 1. The reference lasts only until the
// lines are next replaced.
const std::string &TDirectoryListBox::LinePath(int line) const {
    return model_->Lines()[static_cast<std::size_t>(line)].path;
}

int TDirectoryListBox::LineDepth(int line) const {
    return model_->Lines()[static_cast<std::size_t>(line)].depth;
}

bool TDirectoryListBox::LineOpen(int line) const {
    return model_->Lines()[static_cast<std::size_t>(line)].open;
}

void TDirectoryListBox::OpenLine(int line) {
    if (line >= 0 && line < LineCount())
        QueueEnter(model_->index(line));
}

void TDirectoryListBox::SetItemHeight(int height) {
    delegate_->SetHeight(height);
    setIconSize(QSize(height - 2, height - 2)); // the folder icons fit the row
    setUniformItemSizes(false);
    setUniformItemSizes(true);
    // SetHeight only stores the number, so the view has to be told to lay its rows out again.
    scheduleDelayedItemsLayout();
}

void TDirectoryListBox::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        QueueEnter(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TDirectoryListBox::paintEvent(QPaintEvent *event) {
    QListView::paintEvent(event);
    DrawFocusFrame(this);
}

void TDirectoryListBox::focusInEvent(QFocusEvent *event) {
    QListView::focusInEvent(event);
    AnnounceCurrentRow(this);
}

void TDirectoryListBox::QueueEnter(const QModelIndex &index) {
    // Persistent, so that a line that goes before the call runs is not mistaken for another.
    RaiseEvent(events_, [this, line = QPersistentModelIndex(index)] { EnterLine(line); });
}

void TDirectoryListBox::EnterLine(const QModelIndex &index) {
    // If two calls are queued for lines of the same listing, the first replaces the lines and the
    // second arrives here with an invalid index and does nothing.
    if (!index.isValid() || index.model() != model_.get())
        return;
    // SetDirectory takes its argument by value, so the path outlives the line it came from when
    // Show replaces the lines.
    SetDirectory(LinePath(index.row()));
}

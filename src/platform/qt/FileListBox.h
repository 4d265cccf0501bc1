#pragma once

// The map list: a list view over the entries of one directory (TFileItems), filled by
// wildcard masks. A pass changes the entries in place and the view redraws only the rows it
// changed; a refill resets the view once.

#include "platform/FileItems.h"

#include <QListView>

#include <functional>
#include <memory>
#include <string>

class TFileItemsModel;
class TItemHeightDelegate;

class TFileListBox : public QListView {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget *parent = nullptr);
    ~TFileListBox() override;

    // The masks, split at ";", that select the files listed. Refills the list when it
    // already shows a directory.
    void SetMask(std::string maskText);
    const std::string &Mask() const { return mask_; }

    // Lists directory's files that the masks select, plain and sorted, in place of the
    // current entries. Raises, leaving the list as it was, when the directory can't be read.
    void SetDirectory(std::string directory);
    const std::string &Directory() const { return items_.Directory(); }
    // Shows directory with no entries, without reading it: for a directory that can't be
    // listed but where the window opens all the same.
    void SetDirectoryUnlisted(std::string directory);

    TFileItems &Items() { return items_; }
    const TFileItems &Items() const { return items_; }

    // Entries for which emphasised(index) holds are drawn in bold (the rows' font). It is
    // asked only for the rows being drawn, with the entries as they are then; empty: none.
    // Setting it repaints the shown rows.
    void SetEmphasis(std::function<bool(std::size_t index)> emphasised);
    // Whether the entry is drawn in bold: for assistive technology, which can't see the font.
    bool Emphasised(std::size_t index) const;

    // Called, as it happens, after entries first to end (exclusive) have changed: after a
    // refill with all of them, and for each batch of changes that the items report with the
    // range it covers.
    std::function<void(std::size_t first, std::size_t end)> OnItemsChange;

    // On: several entries can be selected (with Shift and Ctrl); off: one.
    void SetMultiSelect(bool multiSelect);
    void SetItemHeight(int height);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TFileItems items_;
    std::string mask_ = "*";
    std::unique_ptr<TFileItemsModel> model_;
    TItemHeightDelegate *delegate_;
};

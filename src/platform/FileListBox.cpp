/*
 * Shows the items in a list view through a model that copies nothing: each row's text is made from
 * the items when the view asks. Refills search the directory first and then swap the entries
 * inside the model's Reset, while decorations travel from the items through the listener calls to
 * dataChanged.
 */
#include "FileListBox.h"

#include "Controls.h"
#include "Search.h"
#include "ShownText.h"

#include <QAbstractListModel>

// The entries as rows. A refill is one reset, and the changes of a pass, which the items
// gather, arrive as one range.
class TFileItemsModel final : public QAbstractListModel, public TFileItems::Listener {
public:
    explicit TFileItemsModel(const TFileItems &items)
        : items_(items) {}

    int rowCount(const QModelIndex &parent) const override {
        // The list is flat: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : static_cast<int>(items_.Count());
    }

    QVariant data(const QModelIndex &index, int role) const override {
        // The items index their vector unchecked, so an index that is out of range must be turned
        // away here.
        if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        // Built from the parts rather than from Strings, because the file name and the Rsc name
        // are each converted to QString in their own way.
        QString text = ShownFileName(items_.FileName(row));
        if (items_.IsDecorated(row)) {
            text += QLatin1String(kEntrySeparator.data(),
                                  static_cast<qsizetype>(kEntrySeparator.size()));
            text += ShownRscName(items_.RscName(row));
        }
        return text;
    }

    // Wraps a refill, so that views see the old rows until the reset begins.
    template <typename Refill> void Reset(Refill &&refill) {
        beginResetModel();
        // Assign calls ItemsReset from inside the refill; the flag keeps that from starting a
        // second reset within this one.
        resetting_ = true;
        refill();
        resetting_ = false;
        endResetModel();
    }

    void ItemsReset() override {
        if (resetting_)
            return;
        beginResetModel();
        endResetModel();
    }

    void ItemsChanged(std::size_t first, std::size_t last) override {
        // Both ends are inclusive, in the listener's call as in Qt's signal.
        emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)),
                         {Qt::DisplayRole});
    }

private:
    const TFileItems &items_;
    bool resetting_ = false;
};

TFileListBox::TFileListBox(QWidget *parent)
    : QListView(parent)
    , model_(std::make_unique<TFileItemsModel>(items_))
    , delegate_(new TItemHeightDelegate(this)) {
    items_.SetListener(model_.get());
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(delegate_);
    setModel(model_.get());
}

TFileListBox::~TFileListBox() {
    // The view lets go of the model before the model goes.
    setModel(nullptr);
    // The items would otherwise keep a pointer to a destroyed model.
    items_.SetListener(nullptr);
}

void TFileListBox::SetMask(std::string maskText) {
    // With no directory yet the mask is only stored, for the next SetDirectory to use.
    if (!Directory().empty()) {
        auto names = FindFiles(Directory(), maskText);
        // Assign takes the directory by value, so passing the items' own string back to them is
        // sound. The search is already over, so if it throws, the old rows and the old mask both
        // stay.
        model_->Reset([&] { items_.Assign(Directory(), std::move(names)); });
    }
    mask_ = std::move(maskText);
}

void TFileListBox::SetDirectory(std::string directory) {
    auto names = FindFiles(directory, mask_);
    model_->Reset([&] { items_.Assign(std::move(directory), std::move(names)); });
}

// Leaves the list empty but remembers the directory, so a later SetMask lists its files.
void TFileListBox::SetDirectoryUnlisted(std::string directory) {
    model_->Reset([&] { items_.Assign(std::move(directory), {}); });
}

void TFileListBox::SetMultiSelect(bool multiSelect) {
    setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
}

void TFileListBox::SetItemHeight(int height) {
    // The delegate needs the new height before the view measures its rows again.
    delegate_->SetHeight(height);
    // Uniform sizes are measured once; make the view measure again.
    setUniformItemSizes(false);
    setUniformItemSizes(true);
    scheduleDelayedItemsLayout();
}

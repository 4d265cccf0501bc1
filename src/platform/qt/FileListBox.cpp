#include "FileListBox.h"

#include "Accessibility.h"
#include "Controls.h"
#include "platform/Search.h"
#include "ShownText.h"

#include <QAbstractListModel>
#include <QFont>

// The entries as rows. A refill is one reset, and the changes of a pass, which the items
// gather, arrive as one range. Emphasis is decided for each row as a view asks for it, so it
// costs nothing for the rows out of sight.
class TFileItemsModel final : public QAbstractListModel, public TFileItems::Listener {
public:
    explicit TFileItemsModel(const TFileItems &items)
        : items_(items) {
        bold_.setBold(true); // only the weight: the rest comes from the view's font
    }

    int rowCount(const QModelIndex &parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(items_.Count());
    }

    QVariant data(const QModelIndex &index, int role) const override {
        if ((role != Qt::DisplayRole && role != Qt::FontRole) ||
            !checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        if (role == Qt::FontRole)
            return Emphasised(row) ? QVariant(bold_) : QVariant();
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
        resetting_ = true;
        refill();
        resetting_ = false;
        endResetModel();
        Changed(0, items_.Count());
    }

    void ItemsReset() override {
        if (resetting_)
            return;
        beginResetModel();
        endResetModel();
        Changed(0, items_.Count());
    }

    void ItemsChanged(std::size_t first, std::size_t last) override {
        emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)),
                         {Qt::DisplayRole});
        Changed(first, last + 1);
    }

    void SetEmphasis(std::function<bool(std::size_t)> emphasised) {
        emphasised_ = std::move(emphasised);
    }
    bool Emphasised(std::size_t row) const {
        return row < items_.Count() && emphasised_ && emphasised_(row);
    }

    std::function<void(std::size_t first, std::size_t end)> onChange;

private:
    void Changed(std::size_t first, std::size_t end) const {
        if (onChange)
            onChange(first, end);
    }

    const TFileItems &items_;
    bool resetting_ = false;
    std::function<bool(std::size_t)> emphasised_;
    QFont bold_;
};

TFileListBox::TFileListBox(QWidget *parent)
    : QListView(parent)
    , model_(std::make_unique<TFileItemsModel>(items_))
    , delegate_(new TItemHeightDelegate(this)) {
    items_.SetListener(model_.get());
    model_->onChange = [this](std::size_t first, std::size_t end) {
        if (OnItemsChange)
            OnItemsChange(first, end);
    };
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(delegate_);
    setModel(model_.get());
}

TFileListBox::~TFileListBox() {
    // The view lets go of the model before the model goes.
    setModel(nullptr);
    items_.SetListener(nullptr);
}

void TFileListBox::SetMask(std::string maskText) {
    if (!Directory().empty()) {
        auto names = FindFiles(Directory(), maskText);
        model_->Reset([&] { items_.Assign(Directory(), std::move(names)); });
    }
    mask_ = std::move(maskText);
}

void TFileListBox::SetDirectory(std::string directory) {
    auto names = FindFiles(directory, mask_);
    model_->Reset([&] { items_.Assign(std::move(directory), std::move(names)); });
}

void TFileListBox::SetDirectoryUnlisted(std::string directory) {
    model_->Reset([&] { items_.Assign(std::move(directory), {}); });
}

void TFileListBox::SetEmphasis(std::function<bool(std::size_t)> emphasised) {
    model_->SetEmphasis(std::move(emphasised));
    // Emphasis is a matter of drawing, decided row by row as rows are drawn: repainting what
    // is shown is enough. Announcing every row as changed would make the view walk them all.
    viewport()->update();
}

bool TFileListBox::Emphasised(std::size_t index) const {
    return model_->Emphasised(index);
}

void TFileListBox::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                               const QList<int> &roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    // The view would lay its rows out again when next painted, and, finding its scroll bars
    // and viewport changed under the paint, paint the whole list a second time. Laid out
    // now, the one paint that follows shows it all.
    executeDelayedItemsLayout();
}

void TFileListBox::paintEvent(QPaintEvent *event) {
    QListView::paintEvent(event);
    DrawFocusFrame(this);
}

void TFileListBox::focusInEvent(QFocusEvent *event) {
    QListView::focusInEvent(event);
    AnnounceCurrentRow(this);
}

void TFileListBox::SetMultiSelect(bool multiSelect) {
    setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
}

void TFileListBox::SetItemHeight(int height) {
    delegate_->SetHeight(height);
    // Uniform sizes are measured once; make the view measure again.
    setUniformItemSizes(false);
    setUniformItemSizes(true);
    scheduleDelayedItemsLayout();
}

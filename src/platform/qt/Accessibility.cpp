#include "Accessibility.h"

#include "Controls.h"
#include "DirectoryListBox.h"
#include "DriveComboBox.h"
#include "FileListBox.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

class TRowsAccessible;

// One row of a view: an entry of the file list or a line of the tree. It follows its row
// through the model until the model is reset, when the view makes new items.
class TRowAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TRowAccessible(QAbstractItemView *view, const QModelIndex &index)
        : view_(view)
        , index_(index) {}

    bool isValid() const override { return view_ && index_.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;

    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? index_.data(Qt::DisplayRole).toString()
                                                   : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // As a cell of the file list, which is a table of one column.
    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return Row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override;

    int Row() const { return index_.row(); }

private:
    TRowsAccessible *Rows() const;

    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// A view whose rows are its accessible items. How the items nest is the subclass's: row -1
// stands for the view itself.
class TRowsAccessible : public QAccessibleWidget {
public:
    TRowsAccessible(QAbstractItemView *view, QAccessible::Role role, QAccessible::Role itemRole)
        : QAccessibleWidget(view, role)
        , itemRole_(itemRole) {
        // Items stand for rows of the model as it is; a reset or a change in the rows makes
        // them stand for nothing, so they go.
        QAbstractItemModel *model = view->model();
        if (!model)
            return;
        const auto forget = [this] { ForgetItems(); };
        for (const auto &connection :
             {QObject::connect(model, &QAbstractItemModel::modelReset, view, forget),
              QObject::connect(model, &QAbstractItemModel::rowsInserted, view, forget),
              QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, forget),
              QObject::connect(model, &QAbstractItemModel::rowsMoved, view, forget),
              QObject::connect(model, &QAbstractItemModel::layoutChanged, view, forget)})
            connections_.push_back(connection);
    }

    ~TRowsAccessible() override {
        for (const auto &connection : connections_)
            QObject::disconnect(connection);
        ForgetItems();
    }

    TRowsAccessible(const TRowsAccessible &) = delete;
    TRowsAccessible &operator=(const TRowsAccessible &) = delete;

    QAbstractItemView *View() const { return static_cast<QAbstractItemView *>(widget()); }
    int RowCount() const {
        const QAbstractItemModel *model = View()->model();
        return model ? model->rowCount(View()->rootIndex()) : 0;
    }
    QAccessible::Role ItemRole() const { return itemRole_; }

    // The item of row, made when first asked for; nullptr for a row the model lacks.
    QAccessibleInterface *Item(int row) const {
        if (row < 0 || row >= RowCount())
            return nullptr;
        if (const auto found = items_.find(row); found != items_.end())
            return QAccessible::accessibleInterface(found->second);
        auto *item = new TRowAccessible(View(), View()->model()->index(row, 0, View()->rootIndex()));
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(item);
        items_.emplace(row, id);
        return item;
    }

    // The nesting of the rows: the row that holds row (-1 for the view), how many rows row
    // holds (row -1: the view), the k-th of them, and row's place among its parent's rows.
    virtual int ParentRow(int row) const = 0;
    virtual int ChildRowCount(int row) const = 0;
    virtual int ChildRow(int row, int k) const = 0;
    virtual int PlaceInParent(int row) const = 0;

    QAccessibleInterface *child(int index) const override {
        return index >= 0 && index < ChildRowCount(-1) ? Item(ChildRow(-1, index)) : nullptr;
    }
    int childCount() const override { return ChildRowCount(-1); }
    int indexOfChild(const QAccessibleInterface *child) const override {
        const auto *row = dynamic_cast<const TRowAccessible *>(child);
        if (!row || !row->isValid() || ParentRow(row->Row()) != -1)
            return -1;
        return PlaceInParent(row->Row());
    }

    // The row under a point on the screen.
    QAccessibleInterface *childAt(int x, int y) const override {
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? Item(index.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override {
        if (!View()->hasFocus())
            return nullptr;
        const QModelIndex current = View()->currentIndex();
        return current.isValid() ? Item(current.row()) : nullptr;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const auto mode = View()->selectionMode();
        state.multiSelectable = mode == QAbstractItemView::MultiSelection ||
                                mode == QAbstractItemView::ExtendedSelection;
        state.extSelectable = mode == QAbstractItemView::ExtendedSelection;
        return state;
    }

private:
    void ForgetItems() {
        for (const auto &[row, id] : items_)
            QAccessible::deleteAccessibleInterface(id);
        items_.clear();
    }

    QAccessible::Role itemRole_;
    mutable std::unordered_map<int, QAccessible::Id> items_;
    std::vector<QMetaObject::Connection> connections_;
};

// The file list: every entry a child of the list. As a table of one column it also tells
// which entries are selected and lets them be selected.
class TListAccessible final : public TRowsAccessible, public QAccessibleTableInterface {
public:
    explicit TListAccessible(TFileListBox *list)
        : TRowsAccessible(list, QAccessible::List, QAccessible::ListItem) {}

    int ParentRow(int) const override { return -1; }
    int ChildRowCount(int row) const override { return row < 0 ? RowCount() : 0; }
    int ChildRow(int, int k) const override { return k; }
    int PlaceInParent(int row) const override { return row; }

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return TRowsAccessible::interface_cast(type);
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override {
        return column == 0 ? Item(row) : nullptr;
    }
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface *> selectedCells() const override {
        QList<QAccessibleInterface *> cells;
        for (const int row : selectedRows())
            cells.append(Item(row));
        return cells;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override {
        const QItemSelectionModel *selection = View()->selectionModel();
        return selection ? static_cast<int>(selection->selectedRows().size()) : 0;
    }
    int columnCount() const override { return 1; }
    int rowCount() const override { return RowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (const QItemSelectionModel *selection = View()->selectionModel()) {
            for (const QModelIndex &index : selection->selectedRows())
                rows.append(index.row());
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        const QItemSelectionModel *selection = View()->selectionModel();
        return selection && row >= 0 && row < RowCount() &&
               selection->isSelected(View()->model()->index(row, 0, View()->rootIndex()));
    }
    bool selectRow(int row) override { return SelectRow(row, true); }
    bool unselectRow(int row) override { return SelectRow(row, false); }
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // The items follow the model's signals, which come first.
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    bool SelectRow(int row, bool select) {
        QItemSelectionModel *selection = View()->selectionModel();
        const auto mode = View()->selectionMode();
        if (!selection || row < 0 || row >= RowCount() || mode == QAbstractItemView::NoSelection)
            return false;
        const QModelIndex index = View()->model()->index(row, 0, View()->rootIndex());
        if (!select) {
            selection->select(index, QItemSelectionModel::Deselect);
            return true;
        }
        const bool several = mode == QAbstractItemView::MultiSelection ||
                             mode == QAbstractItemView::ExtendedSelection;
        selection->select(index, several ? QItemSelectionModel::Select
                                         : QItemSelectionModel::ClearAndSelect);
        return true;
    }
};

// The directory tree. Its lines are the path down to the current directory, one line per
// level, then the current directory's subdirectories; so line d of the path (d = its depth)
// holds line d + 1, the current directory's line holds every subdirectory's, and a line is
// as deep in the accessible tree as it is indented. Subdirectories are closed until entered.
class TTreeAccessible final : public TRowsAccessible {
public:
    explicit TTreeAccessible(TDirectoryListBox *tree)
        : TRowsAccessible(tree, QAccessible::Tree, QAccessible::TreeItem)
        , tree_(tree) {}

    // The current directory's line: the last line of the path.
    int CurrentLine() const {
        const int last = tree_->LineCount() - 1;
        if (last < 0)
            return -1;
        return tree_->LineDepth(last) == last ? last : tree_->LineDepth(last) - 1;
    }
    bool IsOpen(int line) const { return line <= CurrentLine(); }

    int ParentRow(int line) const override {
        return line <= 0 ? -1 : tree_->LineDepth(line) - 1;
    }
    int ChildRowCount(int line) const override {
        const int current = CurrentLine();
        if (line < 0)
            return current < 0 ? 0 : 1;
        if (line < current)
            return 1;
        return line == current ? tree_->LineCount() - 1 - current : 0;
    }
    int ChildRow(int line, int k) const override {
        return line < CurrentLine() ? line + 1 : CurrentLine() + 1 + k;
    }
    int PlaceInParent(int line) const override {
        return line <= CurrentLine() ? 0 : line - CurrentLine() - 1;
    }

private:
    TDirectoryListBox *tree_;
};

// The drive box. Qt's own combo box takes its shown text as its name on X11 and Wayland,
// where a label is to name it; this one has no label, so it keeps its own name and gives the
// shown drive as its value. Its one child is the list that drops down.
class TDriveAccessible final : public QAccessibleWidget {
public:
    explicit TDriveAccessible(TDriveComboBox *drives)
        : QAccessibleWidget(drives, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Drives()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Drives()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child && child->object() == Drives()->view() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = Drives()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(),
                QAccessibleActionInterface::pressAction(),
                QAccessibleActionInterface::setFocusAction()};
    }
    void doAction(const QString &action) override {
        if (action == QAccessibleActionInterface::showMenuAction() ||
            action == QAccessibleActionInterface::pressAction()) {
            if (Drives()->view()->isVisible())
                Drives()->hidePopup();
            else
                Drives()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    TDriveComboBox *Drives() const { return static_cast<TDriveComboBox *>(widget()); }
};

QWindow *TRowAccessible::window() const {
    if (!view_)
        return nullptr;
    return view_->window()->windowHandle();
}

TRowsAccessible *TRowAccessible::Rows() const {
    if (!view_)
        return nullptr;
    return dynamic_cast<TRowsAccessible *>(QAccessible::queryAccessibleInterface(view_.data()));
}

QAccessibleInterface *TRowAccessible::parent() const {
    TRowsAccessible *rows = Rows();
    if (!rows || !isValid())
        return nullptr;
    const int parentRow = rows->ParentRow(Row());
    return parentRow < 0 ? rows : rows->Item(parentRow);
}

QAccessibleInterface *TRowAccessible::child(int index) const {
    TRowsAccessible *rows = Rows();
    if (!rows || !isValid() || index < 0 || index >= rows->ChildRowCount(Row()))
        return nullptr;
    return rows->Item(rows->ChildRow(Row(), index));
}

int TRowAccessible::childCount() const {
    TRowsAccessible *rows = Rows();
    return rows && isValid() ? rows->ChildRowCount(Row()) : 0;
}

int TRowAccessible::indexOfChild(const QAccessibleInterface *child) const {
    TRowsAccessible *rows = Rows();
    const auto *row = dynamic_cast<const TRowAccessible *>(child);
    if (!rows || !row || !isValid() || !row->isValid() || rows->ParentRow(row->Row()) != Row())
        return -1;
    return rows->PlaceInParent(row->Row());
}

QRect TRowAccessible::rect() const {
    if (!isValid() || !view_->isVisible())
        return {};
    const QRect drawn = view_->visualRect(index_);
    return QRect(view_->viewport()->mapToGlobal(drawn.topLeft()), drawn.size());
}

QAccessible::Role TRowAccessible::role() const {
    const TRowsAccessible *rows = Rows();
    return rows ? rows->ItemRole() : QAccessible::ListItem;
}

QAccessible::State TRowAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    const auto mode = view_->selectionMode();
    if (mode != QAbstractItemView::NoSelection) {
        state.selectable = true;
        state.multiSelectable =
            mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection;
        state.extSelectable = mode == QAbstractItemView::ExtendedSelection;
    }
    state.selected = isSelected();
    state.focusable = true;
    state.focused = view_->hasFocus() && view_->currentIndex() == index_;
    if (!view_->isVisible() || !view_->viewport()->rect().intersects(view_->visualRect(index_)))
        state.invisible = true;
    if (const auto *tree = dynamic_cast<const TTreeAccessible *>(Rows())) {
        state.expandable = true;
        state.expanded = tree->IsOpen(Row());
        state.collapsed = !state.expanded;
    }
    return state;
}

void *TRowAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Only the list's entries are cells: the tree is no table.
    if (type == QAccessible::TableCellInterface && dynamic_cast<TListAccessible *>(Rows()))
        return static_cast<QAccessibleTableCellInterface *>(this);
    return nullptr;
}

bool TRowAccessible::isSelected() const {
    return isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(index_);
}

QAccessibleInterface *TRowAccessible::table() const {
    return Rows();
}

QAccessibleInterface *ControlAccessible(const QString &, QObject *object) {
    // Asked once for each class from the object's own up to QObject: the first answer holds.
    if (auto *list = qobject_cast<TFileListBox *>(object))
        return new TListAccessible(list);
    if (auto *tree = qobject_cast<TDirectoryListBox *>(object))
        return new TTreeAccessible(tree);
    if (auto *drives = qobject_cast<TDriveComboBox *>(object))
        return new TDriveAccessible(drives);
    if (auto *panel = qobject_cast<TPanel *>(object))
        return new QAccessibleWidget(panel, QAccessible::Pane);
    if (auto *form = qobject_cast<TForm *>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

} // namespace

void InstallControlAccessibility() {
    QAccessible::installFactory(ControlAccessible);
}

QAccessibleInterface *AccessibleRow(QAbstractItemView *view, int row) {
    auto *rows = dynamic_cast<TRowsAccessible *>(QAccessible::queryAccessibleInterface(view));
    return rows ? rows->Item(row) : nullptr;
}

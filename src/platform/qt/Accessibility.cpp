#include "Accessibility.h"

#include "Controls.h"
#include "DirectoryListBox.h"
#include "DriveComboBox.h"
#include "FileListBox.h"
#include "PassProgress.h"
#include "StatusLine.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

class TRowsAccessible;

// One row of a view: an entry of the file list or a line of the tree. It follows its row
// through the model until the model is reset, when the view makes new items.
class TRowAccessible final : public QAccessibleInterface,
                             public QAccessibleTableCellInterface,
                             public QAccessibleActionInterface {
public:
    TRowAccessible(QAbstractItemView *view, const QModelIndex &index)
        : view_(view)
        , index_(index) {}

    bool isValid() const override { return view_ && index_.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;

    // Rows hold nothing: a screen reader speaks a row's children in place of its name.
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // As a cell of a table of one column.
    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return Row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override;

    QStringList actionNames() const override;
    void doAction(const QString &action) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    int Row() const { return index_.row(); }

private:
    TRowsAccessible *Rows() const;

    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// A view whose rows are its accessible items, all of them its own children, so that a screen
// reader speaks each by its own name. As a table of one column it tells which rows are
// selected and lets them be selected. What a row says beyond its text is the subclass's.
class TRowsAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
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
    QModelIndex IndexOf(int row) const {
        return View()->model()->index(row, 0, View()->rootIndex());
    }
    QAccessible::Role ItemRole() const { return itemRole_; }

    // The item of row, made when first asked for; nullptr for a row the model lacks.
    QAccessibleInterface *Item(int row) const {
        if (row < 0 || row >= RowCount())
            return nullptr;
        if (const auto found = items_.find(row); found != items_.end())
            return QAccessible::accessibleInterface(found->second);
        auto *item = new TRowAccessible(View(), IndexOf(row));
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(item);
        items_.emplace(row, id);
        return item;
    }

    // What row says beyond its text, its states of its own, and what can be done with it.
    virtual QString RowDescription(int) const { return {}; }
    virtual void AddRowState(int, QAccessible::State &) const {}
    virtual QStringList RowActions(int) const { return {}; }
    virtual void DoRowAction(int, const QString &) {}

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface *child(int index) const override { return Item(index); }
    int childCount() const override { return RowCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override {
        const auto *row = dynamic_cast<const TRowAccessible *>(child);
        return row && row->isValid() && row->table() == this ? row->Row() : -1;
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
    QString rowDescription(int row) const override { return RowDescription(row); }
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
        return selection && row >= 0 && row < RowCount() && selection->isSelected(IndexOf(row));
    }
    bool selectRow(int row) override { return SelectRow(row, true); }
    bool unselectRow(int row) override { return SelectRow(row, false); }
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // The items follow the model's signals, which come first.
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    void ForgetItems() {
        for (const auto &[row, id] : items_)
            QAccessible::deleteAccessibleInterface(id);
        items_.clear();
    }

    // In a view of one selected row, the row selected becomes the current one too, as it
    // would by the keyboard.
    bool SelectRow(int row, bool select) {
        QItemSelectionModel *selection = View()->selectionModel();
        const auto mode = View()->selectionMode();
        if (!selection || row < 0 || row >= RowCount() || mode == QAbstractItemView::NoSelection)
            return false;
        const QModelIndex index = IndexOf(row);
        if (!select) {
            selection->select(index, QItemSelectionModel::Deselect);
            return true;
        }
        const bool several = mode == QAbstractItemView::MultiSelection ||
                             mode == QAbstractItemView::ExtendedSelection;
        if (several)
            selection->select(index, QItemSelectionModel::Select);
        else
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        return true;
    }

    QAccessible::Role itemRole_;
    mutable std::unordered_map<int, QAccessible::Id> items_;
    std::vector<QMetaObject::Connection> connections_;
};

// The file list. An entry that the button would write, drawn in bold, says so.
class TListAccessible final : public TRowsAccessible {
public:
    explicit TListAccessible(TFileListBox *list)
        : TRowsAccessible(list, QAccessible::List, QAccessible::ListItem)
        , list_(list) {}

    QString RowDescription(int row) const override {
        return row >= 0 && list_->Emphasised(static_cast<std::size_t>(row))
                   ? QStringLiteral("matches")
                   : QString();
    }

private:
    TFileListBox *list_;
};

// The directory tree: its lines side by side, as the control keeps them, each saying how deep
// it is drawn (level 1 for the root) and whether it is drawn open, as the eye sees it: the
// lines of the path open, the subdirectories closed. Qt's bridge has no relation that nests
// tree items, so the level is told in the line's description. A line opens as Enter opens it.
class TTreeAccessible final : public TRowsAccessible {
public:
    explicit TTreeAccessible(TDirectoryListBox *tree)
        : TRowsAccessible(tree, QAccessible::Tree, QAccessible::TreeItem)
        , tree_(tree) {}

    static QString OpenAction() { return QStringLiteral("Open"); }

    QString RowDescription(int line) const override {
        return line >= 0 && line < tree_->LineCount()
                   ? QStringLiteral("level %1").arg(tree_->LineDepth(line) + 1)
                   : QString();
    }
    void AddRowState(int line, QAccessible::State &state) const override {
        if (line < 0 || line >= tree_->LineCount())
            return;
        state.expandable = true;
        state.expanded = tree_->LineOpen(line);
        state.collapsed = !state.expanded;
    }
    QStringList RowActions(int) const override { return {OpenAction()}; }
    void DoRowAction(int line, const QString &action) override {
        // Kept away while a pass runs, as the keyboard is; not held until it ends.
        if (action == OpenAction() && !PassRunning())
            tree_->OpenLine(line);
    }

private:
    TDirectoryListBox *tree_;
};

// The button, told of as Qt tells of a push button, except that while a pass runs its
// actions are refused, as a click is: Qt's own would press it, and the click would be held
// until the pass had ended and then run.
class TButtonAccessible final : public QAccessibleWidget {
public:
    explicit TButtonAccessible(TButton *button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        QString said = QAccessibleWidget::text(t);
        if (said.isEmpty() && t == QAccessible::Name)
            said = QString(Button()->text()).remove(QLatin1Char('&'));
        return said;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = Button()->isDown();
        state.defaultButton = Button()->isDefault();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (Button()->isEnabled())
            names << pressAction();
        return names << QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override {
        if (PassRunning())
            return;
        if (action == pressAction()) {
            if (Button()->isEnabled())
                Button()->animateClick();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString &action) const override {
        if (action == pressAction() && !Button()->shortcut().isEmpty())
            return {Button()->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    TButton *Button() const { return static_cast<TButton *>(widget()); }
};

// The drive box. Qt's own combo box takes its shown text as its name on X11 and Wayland,
// where a label is to name it; this one has no label, so it keeps its own name and gives the
// shown drive as its value. Its one child is the list that drops down.
class TDriveAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TDriveAccessible(TDriveComboBox *drives)
        : QAccessibleWidget(drives, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Drives()->currentText();
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The drive shown, as read-only text: what a screen reader takes as a combo box's value.
    QString text(int startOffset, int endOffset) const override {
        return Drives()->currentText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override {
        return static_cast<int>(Drives()->currentText().size());
    }
    void selection(int, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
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

// The progress bar of the status line: named, and busy while it shows, which is while a pass
// runs.
class TProgressAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TProgressAccessible(QProgressBar *bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = Bar()->isVisible();
        state.readOnly = true;
        return state;
    }

    QVariant currentValue() const override { return Bar()->value(); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return Bar()->maximum(); }
    QVariant minimumValue() const override { return Bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    QProgressBar *Bar() const { return static_cast<QProgressBar *>(widget()); }
};

// What the status line last announced: an item that a screen reader speaks each time it is
// shown, as it speaks a desktop notification.
class TAnnouncementAccessible final : public QAccessibleInterface {
public:
    explicit TAnnouncementAccessible(TStatusLine *line)
        : line_(line) {}

    bool isValid() const override { return !line_.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override {
        return line_ ? line_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override {
        return line_ ? QAccessible::queryAccessibleInterface(line_.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? message_ : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!line_ || !line_->isVisible())
            return {};
        return QRect(line_->mapToGlobal(QPoint(0, 0)), line_->size());
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !line_ || !line_->isVisible();
        return state;
    }

    void SetMessage(const QString &message) { message_ = message; }

private:
    QPointer<TStatusLine> line_;
    QString message_;
};

// The status line: a status bar named by its text, holding its progress bar and the item
// that announces its messages.
class TStatusAccessible final : public QAccessibleWidget {
public:
    explicit TStatusAccessible(TStatusLine *line)
        : QAccessibleWidget(line, QAccessible::StatusBar)
        , announcement_(QAccessible::registerAccessibleInterface(new TAnnouncementAccessible(line))) {}

    ~TStatusAccessible() override { QAccessible::deleteAccessibleInterface(announcement_); }
    TStatusAccessible(const TStatusAccessible &) = delete;
    TStatusAccessible &operator=(const TStatusAccessible &) = delete;

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return Line()->Text();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 2; }
    QAccessibleInterface *child(int index) const override {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(Line()->Bar());
        return index == 1 ? Announcement() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        if (!child)
            return -1;
        if (child->object() == Line()->Bar())
            return 0;
        return child == Announcement() ? 1 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // Shown again for each message: a screen reader speaks an item of this kind when it shows.
    void Announce(const QString &text) {
        auto *announcement = static_cast<TAnnouncementAccessible *>(Announcement());
        announcement->SetMessage(text);
        QAccessibleEvent shown(announcement, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

private:
    TStatusLine *Line() const { return static_cast<TStatusLine *>(widget()); }
    QAccessibleInterface *Announcement() const {
        return QAccessible::accessibleInterface(announcement_);
    }

    QAccessible::Id announcement_;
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
    return isValid() ? Rows() : nullptr;
}

QString TRowAccessible::text(QAccessible::Text t) const {
    if (!isValid())
        return {};
    if (t == QAccessible::Name)
        return index_.data(Qt::DisplayRole).toString();
    if (t == QAccessible::Description) {
        const TRowsAccessible *rows = Rows();
        return rows ? rows->RowDescription(Row()) : QString();
    }
    return {};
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
    if (const TRowsAccessible *rows = Rows())
        rows->AddRowState(Row(), state);
    return state;
}

void *TRowAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface *>(this);
    if (type == QAccessible::ActionInterface && !actionNames().isEmpty())
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QStringList TRowAccessible::actionNames() const {
    const TRowsAccessible *rows = Rows();
    return rows && isValid() ? rows->RowActions(Row()) : QStringList();
}

void TRowAccessible::doAction(const QString &action) {
    if (TRowsAccessible *rows = Rows(); rows && isValid())
        rows->DoRowAction(Row(), action);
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
    if (auto *line = qobject_cast<TStatusLine *>(object))
        return new TStatusAccessible(line);
    if (auto *bar = qobject_cast<QProgressBar *>(object);
        bar && qobject_cast<TStatusLine *>(bar->parentWidget()))
        return new TProgressAccessible(bar);
    if (auto *button = qobject_cast<TButton *>(object))
        return new TButtonAccessible(button);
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

void AnnounceCurrentRow(QAbstractItemView *view) {
    if (!QAccessible::isActive())
        return;
    // Queued: the view's own focus is told after its focus-in event has been handled.
    QTimer::singleShot(0, view, [view] {
        if (!view->hasFocus() || !view->currentIndex().isValid())
            return;
        if (QAccessibleInterface *row = AccessibleRow(view, view->currentIndex().row())) {
            QAccessibleEvent event(row, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    });
}

void StatusTextChanged(TStatusLine *line) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(line, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void AnnounceStatus(TStatusLine *line, const QString &text) {
    if (!QAccessible::isActive())
        return;
    if (auto *status = dynamic_cast<TStatusAccessible *>(QAccessible::queryAccessibleInterface(line)))
        status->Announce(text);
}

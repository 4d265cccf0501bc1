/*
 * Gives Qt widgets alignment within their parent, and event handlers that run only from the event
 * loop. Edges are stored as a property on each child, and a resize of a form or panel places its
 * aligned children anew, which passes the layout down through nested panels. Clicks and text
 * changes go through RaiseEvent, which queues the handler and sets it aside at delivery if a
 * THandlerHold is alive. The rest keeps forms on screen, settles which keys edits and buttons
 * take, and sizes list rows and shows tips for them. The hold count and held calls are unlocked
 * globals, so they belong to the GUI thread.
 */
#include "Controls.h"

#include "PassProgress.h"
#include "ShownText.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

constexpr const char *kAlignProperty = "maprscAlign";

} // namespace

// The alignment lives in a dynamic property, so any QWidget can be aligned, not just our own
// classes. With no parent yet, the value is only stored and takes effect at the parent's next
// AlignControls.
void SetAlign(QWidget *control, TAlign align) {
    control->setProperty(kAlignProperty, static_cast<int>(align));
    if (QWidget *parent = control->parentWidget())
        AlignControls(parent);
}

TAlign AlignOf(const QWidget *control) {
    const QVariant value = control->property(kAlignProperty);
    // A control that never went through SetAlign has no such property and counts as None, so
    // AlignControls leaves it where it is.
    return value.isValid() ? static_cast<TAlign>(value.toInt()) : TAlign::None;
}

void AlignControls(QWidget *parent)
{
    std::vector<QWidget *> aligned;
    // Runs parallel to aligned: places[i] is the rectangle of aligned[i], so both must be filled
    // together and keep their order through PlaceAligned.
    std::vector<TAlignedPlace> places;
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (AlignOf(child) == TAlign::None)
            continue;
        aligned.push_back(child);
        places.push_back({AlignOf(child), {child->x(), child->y(), child->width(), child->height()}});
    }
    PlaceAligned(parent->width(), parent->height(), places);
    for (std::size_t i = 0; i < aligned.size(); ++i) {
        const TBounds &b = places[i].bounds;
        aligned[i]->setGeometry(b.left, b.top, b.width, b.height);
    }
}

namespace {

// Handler calls that came due while held, in the order they came due.
struct THeldCall {
    QPointer<TEventTarget> target;
    std::function<void()> handler;
};
int gHolds = 0;
std::vector<THeldCall> gHeldCalls;

} // namespace

// The handler never runs inside the caller, so Qt's own click or edit processing finishes first.
// Qt drops the queued call if target is destroyed before delivery.
void RaiseEvent(TEventTarget &target, std::function<void()> handler) {
    QMetaObject::invokeMethod(
        &target,
        [target = QPointer<TEventTarget>(&target), handler = std::move(handler)]() mutable {
            // Checked at delivery, not when raised: a call queued before the hold began is held
            // too, and one raised during a hold that ends before delivery runs normally.
            if (gHolds > 0) {
                gHeldCalls.push_back(THeldCall{target, std::move(handler)});
                return;
            }
            handler();
        },
        Qt::QueuedConnection);
}

THandlerHold::THandlerHold() {
    ++gHolds;
}

THandlerHold::~THandlerHold() {
    // Holds nest, and only the last one to end releases the calls.
    if (--gHolds > 0)
        return;
    std::vector<THeldCall> calls = std::move(gHeldCalls);
    gHeldCalls.clear();
    // Held calls are queued again in their old order rather than run in this destructor. If a new
    // hold starts before they are delivered, they are simply held once more. Those whose target
    // has gone meanwhile are dropped.
    for (THeldCall &call : calls) {
        if (call.target)
            RaiseEvent(*call.target, std::move(call.handler));
    }
}

TForm::TForm(QWidget *parent)
    : QWidget(parent, Qt::Window) {}

void TForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    AlignControls(this);
}

void TForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first show adjusts the position; a form hidden and shown again stays where the user
    // left it.
    if (shown_)
        return;
    shown_ = true;
    KeepOnScreen();
    // A window manager tells the frame's size only once it has framed the window.
    QMetaObject::invokeMethod(this, &TForm::KeepOnScreen, Qt::QueuedConnection);
}

void TForm::KeepOnScreen() {
    // pos() is where the frame's corner goes, also while the window is still being shown and
    // the frame is not yet placed around it.
    const QRect frame(pos(), frameGeometry().size());
    // No screen contains the centre when the frame lies mostly outside the desktop, hence the
    // fallback to the window's own screen.
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QPoint place = PlacedWithin(frame, screen->availableGeometry());
    if (place != pos())
        move(place);
}

// The far edge is fitted first and the near edge last, so the near edge wins. With an area of 0 to
// 1920, a frame 400 wide at 1800 moves to 1520; one 2500 wide would get -580 and is put at 0,
// keeping its top left corner visible.
QPoint PlacedWithin(const QRect &frame, const QRect &area) {
    const auto along = [](int start, int length, int areaStart, int areaLength) {
        start = std::min(start, areaStart + areaLength - length);
        return std::max(start, areaStart);
    };
    return {along(frame.x(), frame.width(), area.x(), area.width()),
            along(frame.y(), frame.height(), area.y(), area.height())};
}

TPanel::TPanel(QWidget *parent)
    : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void TPanel::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    AlignControls(this);
}

TLabel::TLabel(const QString &caption, QWidget *parent)
    : QLabel(caption, parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The caption is copied now, so a later change of the label's text does not reach the edit. edit
// must not be null.
void TLabel::SetFocusControl(TEdit *edit) {
    setBuddy(edit);
    edit->caption_ = text().toStdString();
}

TEdit::TEdit(QWidget *parent)
    : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, &events_, [this] {
        // Typing is discarded while a pass runs, and no code of ours sets a box's text then:
        // a change meanwhile comes from assistive technology, and is refused as typing is.
        if (PassRunning()) {
            // setText emits textChanged again and re-enters this lambda; the texts are then equal,
            // which ends the recursion.
            if (text() != textBeforePass_)
                setText(textBeforePass_);
            return;
        }
        textBeforePass_ = text();
        // Several changes before the queued call arrives give one OnChange, which sees the latest
        // text. The flag is cleared before the handler runs, so a change made by the handler
        // itself raises another.
        if (changePending_)
            return;
        changePending_ = true;
        RaiseEvent(events_, [this] {
            changePending_ = false;
            if (OnChange)
                OnChange();
        });
    });
}

bool TEdit::event(QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        if ((IsUndoKey(key) && !isUndoAvailable()) || (IsRedoKey(key) && !isRedoAvailable())) {
            // Ignoring the override leaves the key to a shortcut of the window; accepting it would
            // claim the key for this box, which has nothing to undo or redo. Returning true only
            // keeps QLineEdit from deciding otherwise.
            event->ignore();
            return true;
        }
    }
    return QLineEdit::event(event);
}

bool IsUndoKey(const QKeyEvent &key) {
    // The modifiers must match exactly, so Ctrl+Shift+Z is not an undo and is left to IsRedoKey.
    return key.keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Z);
}

bool IsRedoKey(const QKeyEvent &key) {
    return key.keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           key.keyCombination() ==
               QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

void TEdit::focusInEvent(QFocusEvent *event) {
    // Taking the focus by Tab, the line edit selects its text, and tells assistive technology
    // that its cursor moved before that it has the focus; a screen reader then takes the box
    // as already spoken and says nothing. An empty box has nothing to select, so it takes the
    // focus without selecting.
    const bool byTab =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (byTab && text().isEmpty()) {
        QFocusEvent quiet(event->type(), Qt::OtherFocusReason);
        QLineEdit::focusInEvent(&quiet);
        return;
    }
    QLineEdit::focusInEvent(event);
}

std::string TEdit::Text() const {
    return TypedRscName(text(), caption_);
}

std::optional<std::string> TEdit::EncodableText() const {
    return EncodableRscName(text());
}

TButton::TButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent) {
    connect(this, &QPushButton::clicked, &events_, [this] {
        RaiseEvent(events_, [this] {
            if (OnClick)
                OnClick();
        });
    });
}

void TButton::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which must not count as a held modifier. Enter
    // with Ctrl, Shift or Alt goes to QPushButton.
    const Qt::KeyboardModifiers others =
        event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (!enter || others != Qt::NoModifier) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // One click per press, as with Space: a key held down does not repeat it.
    if (!event->isAutoRepeat())
        click();
    // Repeats are accepted as well, so they do not travel on to the parent widget.
    event->accept();
}

void DrawFocusFrame(QAbstractScrollArea *area) {
    if (!area->hasFocus())
        return;
    constexpr int kWidth = 2;
    QPainter painter(area->viewport());
    painter.setPen(QPen(area->palette().color(QPalette::Highlight), kWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles the rectangle's line, so half its width of inset keeps the whole stroke
    // inside the viewport.
    const int inset = kWidth / 2;
    painter.drawRect(area->viewport()->rect().adjusted(inset, inset, -inset, -inset));
}

TItemHeightDelegate::TItemHeightDelegate(QObject *parent)
    : QStyledItemDelegate(parent) {}

QSize TItemHeightDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A positive height_ fixes the row height; otherwise a row fits both its text and a small icon
    // with 2 pixels to spare, so a 16 pixel icon gives at least 18.
    if (height_ > 0) {
        size.setHeight(height_);
    } else {
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        const int smallIcon = style->pixelMetric(QStyle::PM_SmallIconSize, &option, option.widget);
        size.setHeight(std::max(size.height(), smallIcon + 2));
    }
    return size;
}

QRect TItemHeightDelegate::DrawnRect(const QStyleOptionViewItem &option,
                                     const QModelIndex &) const {
    return option.rect;
}

bool TItemHeightDelegate::TextCutShort(const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const {
    QStyleOptionViewItem drawn = option;
    drawn.rect = DrawnRect(option, index);
    initStyleOption(&drawn, index);
    const QWidget *widget = drawn.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &drawn, widget);
    // Clipping to the viewport makes text that runs out of the visible part count as cut, even if
    // the item itself is wide enough.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(widget))
        text &= view->viewport()->rect();
    // The style keeps this margin on either side of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // With a margin of 3, a text rectangle 124 wide leaves 118, so a text 120 wide is cut short.
    return QFontMetricsF(drawn.font).horizontalAdvance(drawn.text) > text.width() - 2 * margin;
}

bool TItemHeightDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option,
                                    const QModelIndex &index) {
    if (event->type() != QEvent::ToolTip || !view)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (!index.isValid() || !TextCutShort(option, index)) {
        // Takes down a tip left from another row when the mouse rests on one that needs none.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The rectangle ties the tip to this row: it goes once the mouse leaves it.
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(),
                       view->viewport(), view->visualRect(index));
    return true;
}

// Qt keeps override cursors on a stack, so these objects may nest, and the normal cursor returns
// when the outermost ends.
TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

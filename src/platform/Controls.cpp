/*
 * Places aligned children along their parent's edges and delays control events so that handlers
 * run from the message loop, not inside Qt's signal code. A resize of a form or panel leads to
 * AlignControls, which resizes child panels, and these then lay out their own children in the same
 * way. Edits and buttons pass their signals to RaiseEvent, which queues a call; a THandlerHold
 * alive when that call comes due parks it in a shared list, and the last hold to end queues the
 * parked calls again.
 */
#include "Controls.h"

#include "ShownText.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QPointer>
#include <QStyle>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

constexpr const char *kAlignProperty = "maprscAlign";

} // namespace

void SetAlign(QWidget *control, TAlign align) {
    control->setProperty(kAlignProperty, static_cast<int>(align));
    if (QWidget *parent = control->parentWidget())
        AlignControls(parent);
}

// A control that SetAlign never touched has no such property, so it reads as None and keeps its
// place.
TAlign AlignOf(const QWidget *control) {
    const QVariant value = control->property(kAlignProperty);
    return value.isValid() ? static_cast<TAlign>(value.toInt()) : TAlign::None;
}

// The order of the kinds decides who gets the corners: Top and Bottom take the full width before
// Left and Right share the height between them. In a 400 by 300 parent, a Top child 30 high and a
// Left child 100 wide leave the Client child 300 by 270 at (100, 30). Hidden children take their
// room too, and several Client children would cover one another.
void AlignControls(QWidget *parent)
{
    // What is left for the controls still to place. An aligned control keeps its own height
    // (or width) however little room is left, so that it comes back whole when the parent
    // grows again.
    int left = 0, top = 0, right = parent->width(), bottom = parent->height();
    // Never negative, even when the edge controls need more room than the parent has.
    const auto width = [&] { return std::max(0, right - left); };
    const auto height = [&] { return std::max(0, bottom - top); };
    const auto children = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const TAlign pass :
         {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client}) {
        for (QWidget *child : children) {
            if (AlignOf(child) != pass)
                continue;
            switch (pass) {
            case TAlign::Top:
                child->setGeometry(left, top, width(), child->height());
                top += child->height();
                break;
            case TAlign::Bottom:
                child->setGeometry(left, bottom - child->height(), width(), child->height());
                bottom -= child->height();
                break;
            case TAlign::Left:
                child->setGeometry(left, top, child->width(), height());
                left += child->width();
                break;
            case TAlign::Right:
                child->setGeometry(right - child->width(), top, child->width(), height());
                right -= child->width();
                break;
            case TAlign::Client:
                child->setGeometry(left, top, width(), height());
                break;
            case TAlign::None:
                break;
            }
        }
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

// The target is also the context of the queued call, so Qt drops the call if the target is
// destroyed first.
void RaiseEvent(TEventTarget &target, std::function<void()> handler) {
    QMetaObject::invokeMethod(
        &target,
        [target = QPointer<TEventTarget>(&target), handler = std::move(handler)]() mutable {
            // Tested when the call comes due, not when the event was raised, so a hold begun in
            // between still catches it.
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
    if (--gHolds > 0)
        return;
    // The list is emptied before anything is queued again. Handlers don't run in this destructor:
    // they return through the message loop in their old order, and a new hold can catch them once
    // more.
    std::vector<THeldCall> calls = std::move(gHeldCalls);
    gHeldCalls.clear();
    for (THeldCall &call : calls) {
        // While parked, a call is no longer tied to its target's life by Qt; the QPointer turns
        // null instead.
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

// The caption is copied now, so a later change of the label's text doesn't reach the edit's
// messages.
void TLabel::SetFocusControl(TEdit *edit) {
    setBuddy(edit);
    edit->caption_ = text().toStdString();
}

TEdit::TEdit(QWidget *parent)
    : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, &events_, [this] {
        if (changePending_)
            return;
        // One call stands for all changes until it runs: three letters typed before then give one
        // OnChange.
        changePending_ = true;
        RaiseEvent(events_, [this] {
            // Cleared before the handler, so that a change made by the handler itself, or one
            // after it has thrown, raises a new call.
            changePending_ = false;
            if (OnChange)
                OnChange();
        });
    });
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
            // Looked up when the call runs, so a handler set or replaced after the click is the
            // one used.
            if (OnClick)
                OnClick();
        });
    });
}

TItemHeightDelegate::TItemHeightDelegate(QObject *parent)
    : QStyledItemDelegate(parent) {}

QSize TItemHeightDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (height_ > 0) {
        size.setHeight(height_);
    } else {
        // Without a set height, a row is at least the small icon plus 2 pixels: a 16 pixel icon
        // gives 18, while text needing 21 keeps 21.
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        const int smallIcon = style->pixelMetric(QStyle::PM_SmallIconSize, &option, option.widget);
        size.setHeight(std::max(size.height(), smallIcon + 2));
    }
    return size;
}

TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

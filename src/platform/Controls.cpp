#include "Controls.h"

#include "ShownText.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QVariant>

namespace {

constexpr const char *kAlignProperty = "maprscAlign";

} // namespace

void SetAlign(QWidget *control, TAlign align) {
    control->setProperty(kAlignProperty, static_cast<int>(align));
    if (QWidget *parent = control->parentWidget())
        AlignControls(parent);
}

TAlign AlignOf(const QWidget *control) {
    const QVariant value = control->property(kAlignProperty);
    return value.isValid() ? static_cast<TAlign>(value.toInt()) : TAlign::None;
}

void AlignControls(QWidget *parent) {
    QRect free = parent->rect();
    const auto children = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const TAlign pass :
         {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client}) {
        for (QWidget *child : children) {
            if (AlignOf(child) != pass)
                continue;
            const int width = std::min(child->width(), free.width());
            const int height = std::min(child->height(), free.height());
            switch (pass) {
            case TAlign::Top:
                child->setGeometry(free.left(), free.top(), free.width(), height);
                free.setTop(free.top() + height);
                break;
            case TAlign::Bottom:
                child->setGeometry(free.left(), free.bottom() + 1 - height, free.width(), height);
                free.setBottom(free.bottom() - height);
                break;
            case TAlign::Left:
                child->setGeometry(free.left(), free.top(), width, free.height());
                free.setLeft(free.left() + width);
                break;
            case TAlign::Right:
                child->setGeometry(free.right() + 1 - width, free.top(), width, free.height());
                free.setRight(free.right() - width);
                break;
            case TAlign::Client:
                child->setGeometry(free);
                break;
            case TAlign::None:
                break;
            }
        }
    }
}

void RaiseEvent(TEventTarget &target, std::function<void()> handler) {
    QMetaObject::invokeMethod(
        &target, [handler = std::move(handler)] { handler(); }, Qt::QueuedConnection);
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

TEdit::TEdit(QWidget *parent)
    : QLineEdit(parent) {}

std::string TEdit::Text() const {
    return TypedRscName(text());
}

TButton::TButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent) {
    connect(
        this, &QPushButton::clicked, &events_,
        [this] {
            if (OnClick)
                OnClick();
        },
        Qt::QueuedConnection);
}

TItemHeightDelegate::TItemHeightDelegate(int height, QObject *parent)
    : QStyledItemDelegate(parent)
    , height_(height) {}

QSize TItemHeightDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
}

TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

#include "StatusLine.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace {

// The bar shows a fraction, so counts of any size fit its int range.
constexpr int kBarSteps = 1000;
constexpr int kBarWidth = 100;

} // namespace

TStatusLine::TStatusLine(QWidget *parent)
    : QWidget(parent)
    , text_(new QLabel(this))
    , bar_(new QProgressBar(this)) {
    setFocusPolicy(Qt::NoFocus);
    text_->setFocusPolicy(Qt::NoFocus);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text_->setTextFormat(Qt::PlainText);
    // A long text is cut rather than widening the line past the panel.
    text_->setMinimumWidth(0);
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(kBarWidth);
    bar_->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(text_, 1);
    layout->addWidget(bar_, 0);
}

void TStatusLine::ShowProgress(const QString &text, std::size_t done, std::size_t total) {
    text_->setText(text);
    const std::size_t shown = total == 0 ? 0 : std::min(done, total) * kBarSteps / total;
    bar_->setValue(static_cast<int>(shown));
    bar_->show();
}

void TStatusLine::ShowMessage(const QString &text) {
    text_->setText(text);
    bar_->hide();
}

QString TStatusLine::Text() const {
    return text_->text();
}

void TStatusLine::FollowParentWidth(int rightMargin) {
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    if (rightMargin_ < 0)
        parent->installEventFilter(this);
    rightMargin_ = rightMargin;
    FitParentWidth();
}

bool TStatusLine::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        FitParentWidth();
    return QWidget::eventFilter(watched, event);
}

void TStatusLine::FitParentWidth() {
    const QWidget *parent = parentWidget();
    if (!parent || rightMargin_ < 0)
        return;
    resize(std::max(0, parent->width() - rightMargin_ - x()), height());
}

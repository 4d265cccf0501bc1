/*
 * Shows one line of status text with a progress bar beside it, and decides when a change of text
 * is announced. ShowMessage, ShowProgress and ShowOutcome store the text through SetText, set the
 * bar, and then settle the announcement with three shared fields: quietPause_ delays a message,
 * progressShown_ spaces out progress, and announced_ holds what was last said. FollowParentWidth
 * watches the parent's resizing, and TBusyShown borrows the line for the length of a scope.
 */
#include "StatusLine.h"

#include "Accessibility.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>

#include <algorithm>

namespace {

// The bar shows a fraction, so counts of any size fit its int range.
constexpr int kBarSteps = 1000;
constexpr int kBarWidth = 100;

} // namespace

// The line's text, drawn left-aligned and cut at the line's end rather than widening it. It
// is no label of its own for assistive technology: the status line as a whole carries it.
class TStatusText final : public QWidget {
public:
    explicit TStatusText(QWidget *parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("StatusText"));
        setFocusPolicy(Qt::NoFocus);
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    const QString &Text() const { return text_; }
    void SetText(const QString &text) {
        text_ = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
    }

private:
    QString text_;
};

TStatusLine::TStatusLine(QWidget *parent)
    : QWidget(parent)
    , text_(new TStatusText(this))
    , bar_(new QProgressBar(this)) {
    setFocusPolicy(Qt::NoFocus);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(kBarWidth);
    bar_->setAccessibleName(QStringLiteral("Progress"));
    bar_->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(text_, 1);
    layout->addWidget(bar_, 0);

    quietPause_.setSingleShot(true);
    quietPause_.setInterval(kQuietPauseMs);
    connect(&quietPause_, &QTimer::timeout, this, [this] {
        if (text_->Text() != announced_)
            Announce(text_->Text());
    });
}

void TStatusLine::ShowProgress(const QString &text, std::size_t done, std::size_t total) {
    SetText(text);
    // A done past total counts as total, and a total of 0 shows an empty bar instead of dividing
    // by zero. With done 250 of total 400 the bar stands at 250 * 1000 / 400 = 625 steps.
    const std::size_t shown = total == 0 ? 0 : std::min(done, total) * kBarSteps / total;
    bar_->setValue(static_cast<int>(shown));
    bar_->show();
    // A message that came during the pass is no longer what the line says.
    quietPause_.stop();
    // The first progress of a pass starts the clock without an announcement, so a pass shorter
    // than kProgressIntervalMs announces no progress.
    if (!progressShown_.isValid()) {
        progressShown_.start();
    } else if (progressShown_.elapsed() >= kProgressIntervalMs) {
        Announce(text);
        progressShown_.start();
    }
}

void TStatusLine::ShowMessage(const QString &text) {
    SetText(text);
    bar_->hide();
    // Ends the pass's clock, so that the next pass counts its interval from its own first
    // progress.
    progressShown_.invalidate();
    // Each change puts the announcement off; back on what was last said, nothing is due.
    if (text != announced_)
        quietPause_.start();
    else
        quietPause_.stop();
}

void TStatusLine::ShowOutcome(const QString &text) {
    SetText(text);
    bar_->hide();
    progressShown_.invalidate();
    quietPause_.stop();
    Announce(text);
}

void TStatusLine::ShowMessageNow(const QString &text) {
    ShowMessage(text);
    text_->repaint();
}

QString TStatusLine::Text() const {
    return text_->Text();
}

void TStatusLine::SetText(const QString &text) {
    if (text == text_->Text())
        return;
    text_->SetText(text);
    StatusTextChanged(this);
}

void TStatusLine::Announce(const QString &text) {
    announced_ = text;
    AnnounceStatus(this, text);
    emit Announced(text);
}

void TStatusLine::FollowParentWidth(int rightMargin) {
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    // A negative margin means that the parent isn't watched yet, so a later call with another
    // margin doesn't install the filter again.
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
    // With a parent 500 wide, a margin of 10 and x() at 20 the line becomes 470 wide. A parent too
    // narrow gives 0, not a negative width.
    resize(std::max(0, parent->width() - rightMargin_ - x()), height());
}

TBusyShown::TBusyShown(TStatusLine *line, const QString &what)
    : line_(line)
    , what_(what) {
    if (!line_)
        return;
    // Read before ShowMessageNow replaces it; the destructor puts this text back.
    before_ = line_->Text();
    line_->ShowMessageNow(what_);
}

TBusyShown::~TBusyShown() {
    // line_ is null if the line was destroyed meanwhile. A text other than what_ was set by
    // someone else and stays.
    if (line_ && line_->Text() == what_)
        line_->ShowMessage(before_);
}

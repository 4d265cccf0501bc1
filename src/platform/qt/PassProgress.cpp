#include "PassProgress.h"

#include "Application.h"
#include "FileListBox.h"
#include "ShownText.h"
#include "StatusLine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <exception>

namespace {

// The discard of the pass that runs, if one does.
const TInputDiscard *runningDiscard = nullptr;

} // namespace

// Filters every event of the application: input is dropped, and an Escape key press is
// noted. Everything else (painting, exposure, resizing, timers, the window system's own
// messages) goes through.
class TInputDiscard final : public QObject {
public:
    TInputDiscard()
        : outer_(runningDiscard) {
        QCoreApplication::instance()->installEventFilter(this);
        runningDiscard = this;
    }
    ~TInputDiscard() override {
        runningDiscard = outer_;
        QCoreApplication::instance()->removeEventFilter(this);
    }
    TInputDiscard(const TInputDiscard &) = delete;
    TInputDiscard &operator=(const TInputDiscard &) = delete;

    bool EscapePressed() const { return escapePressed_; }
    // The window that was asked to close meanwhile, if one was.
    QWidget *Closing() const { return closing_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape)
                escapePressed_ = true;
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            // The close box, Alt+F4, the window menu's Close: the pass stops as at Escape,
            // and the window closes once it has ended.
            if (QWidget *window = WindowOf(watched))
                closing_ = window;
            event->ignore();
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    // The top-level widget that watched is, or whose window it is; else null.
    static QWidget *WindowOf(QObject *watched) {
        if (watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            return widget->isWindow() ? widget : nullptr;
        }
        if (watched->isWindowType())
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->windowHandle() == watched)
                    return widget;
        return nullptr;
    }

    const TInputDiscard *outer_;
    bool escapePressed_ = false;
    QPointer<QWidget> closing_;
};

bool PassRunning() {
    return runningDiscard != nullptr;
}

namespace {

// Closes window from the event loop, once the pass and its hold are over, and once the
// error box for what stopped the pass, if one comes, has been dismissed.
void CloseLater(QWidget *window) {
    TApplication::AfterErrorBoxes(window, [window] { window->close(); });
}

// How often a pass lets the event loop answer: well within the tenth of a second that a
// screen reader may wait, a slow file apart, and more often than files of a slow share come,
// so that the progress, once due, shows after the file in hand.
constexpr std::chrono::milliseconds kAnswerInterval{10};

} // namespace

TPassProgress::TPassProgress(TPassKind kind, TFileListBox &list, TStatusLine &status)
    : TPassMonitor(kAnswerInterval, kAnswerInterval)
    , kind_(kind)
    , list_(list)
    , status_(status)
    , exceptionsBefore_(std::uncaught_exceptions())
    , input_(std::make_unique<TInputDiscard>()) {
    running_.start();
}

TPassProgress::~TPassProgress() {
    // What came in since the last turn is discarded too, and the handler calls that came due
    // are held, to be raised once the hold ends. Only then does the line say how the pass
    // ended, so that whatever comes once it says so is taken.
    QCoreApplication::processEvents();
    status_.ShowOutcome(Outcome(std::uncaught_exceptions() > exceptionsBefore_));
    if (QWidget *window = input_->Closing())
        CloseLater(window);
}

bool TPassProgress::Turn() {
    // Turns come from the start and often, so that a screen reader's questions are answered
    // at once; progress shows only once the pass has run a while, and then at its own pace.
    const bool progressDue = running_.hasExpired(kFirstTurn.count()) &&
                             (!sinceProgress_.isValid() ||
                              sinceProgress_.hasExpired(kTurnInterval.count()));
    if (!progressDue) {
        QCoreApplication::processEvents();
        return !input_->EscapePressed();
    }
    sinceProgress_.start();
    ShowChangedRowsInSight();
    status_.ShowProgress(QString::fromStdString(ProgressText(kind_, Done(), Total())), Done(),
                         Total());
    QCoreApplication::processEvents();
    return !input_->EscapePressed() && !input_->Closing();
}

void TPassProgress::ShowChangedRowsInSight() {
    // The view repaints all it shows for a range of changed rows, so it is told of them only
    // when some are in sight; the rest it learns at the pass's end. Input is discarded while
    // the pass runs, so the rows in sight stay the same.
    const int rows = list_.model()->rowCount();
    if (rows == 0)
        return;
    const QModelIndex top = list_.indexAt(QPoint(0, 0));
    const QModelIndex bottom = list_.indexAt(QPoint(0, list_.viewport()->height() - 1));
    const auto first = static_cast<std::size_t>(top.isValid() ? top.row() : 0);
    const auto last = static_cast<std::size_t>(bottom.isValid() ? bottom.row() : rows - 1);
    if (list_.Items().ChangedWithin(first, last))
        list_.Items().ReportChanges();
}

QString TPassProgress::Outcome(bool failed) const {
    const TNote &note = Note();
    QString noted = ShownPlainText(note.text);
    if (!note.fileName.empty())
        noted += ShownFileName(note.fileName);
    noted += ShownPlainText(note.tail);
    if (failed && Entry() != kNoEntry)
        return QStringLiteral("Stopped at ") + ShownFileName(list_.Items().FileName(Entry())) +
               noted;
    if (Stopped())
        return QString::fromStdString(StoppedText(Done(), Total())) + noted;
    // Failed before the first file (a new name refused), or finished.
    return QString::fromStdString(FinishedText(kind_, Finished() ? Done() : 0)) + noted;
}

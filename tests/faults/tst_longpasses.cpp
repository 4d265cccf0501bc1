// Long passes through the real window, slowed by the fault seam: a pass that runs long is
// painted while it runs and shows its progress, input made while a pass runs is discarded,
// Escape stops a pass where a failure would, and handlers raised meanwhile wait for its end.

#include "GuiTest.h"

#include "MapDirectory.h"
#include "TestFiles.h"
#include "maplist/Passes.h"
#include "platform/Search.h"
#include "platform/qt/Accessibility.h"
#include "platform/posix/SysCalls.h"
#include "ui/uMainUnit.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using sys::fault::TCall;

namespace {

constexpr int kFiles = 30;
// Longer than the time a pass runs before it first shows its progress.
constexpr std::chrono::milliseconds kPastFirstTurn{350};

std::string FileName(int i) {
    return QStringLiteral("f%1.map").arg(i, 2, 10, QLatin1Char('0')).toStdString();
}

// Runs work(n) before every attempt n of Open from the nth on.
void BeforeEveryOpen(long nth, std::function<void(long)> work) {
    sys::fault::BeforeNth(TCall::Open, nth, [nth, work = std::move(work)]() mutable {
        work(nth);
        BeforeEveryOpen(nth + 1, std::move(work));
    });
}

// Posts a press and release of the left button at the middle of widget (or at point in it),
// as the window system hands them over: later, through the event loop.
void PostClick(QWidget *widget, QPoint point = {}, bool twice = false) {
    if (point.isNull())
        point = widget->rect().center();
    const QPointF local(point);
    const QPointF global(widget->mapToGlobal(point));
    const auto post = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QCoreApplication::postEvent(
            widget, new QMouseEvent(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier));
    };
    post(QEvent::MouseButtonPress, Qt::LeftButton);
    post(QEvent::MouseButtonRelease, Qt::NoButton);
    if (twice) {
        post(QEvent::MouseButtonDblClick, Qt::LeftButton);
        post(QEvent::MouseButtonRelease, Qt::NoButton);
    }
}

void PostKey(QWidget *widget, Qt::Key key, const QString &text = {}) {
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(widget,
                                new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

QString StatusOf(const TForm1 &form) {
    return form._Status->Text();
}

bool ProgressBarShown(const TForm1 &form) {
    const auto *bar = form._Status->findChild<QProgressBar *>();
    return bar && bar->isVisible();
}

bool WaitCursorShown() {
    const QCursor *cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// Writes down each painting of a widget: when, and what text() said then.
class TPaintRecorder final : public QObject {
public:
    explicit TPaintRecorder(QWidget *widget, std::function<QString()> text = {})
        : widget_(widget)
        , text_(std::move(text)) {
        widget_->installEventFilter(this);
        clock_.start();
    }

    struct Paint {
        qint64 ms;
        QString text;
    };
    std::vector<Paint> paints;
    qint64 Now() const { return clock_.elapsed(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            paints.push_back(Paint{clock_.elapsed(), text_ ? text_() : QString()});
        }
        return false;
    }

private:
    QWidget *widget_;
    std::function<QString()> text_;
    QElapsedTimer clock_;
};

enum class TPass { Reading, Renaming };
// Input from the mouse and the keyboard, and the same done by assistive technology through
// the controls' accessible actions and text.
enum class TInput { Click, Typing, DirectoryChange, Press, TextSet, LineOpened };
enum class TStop { Escape, Failure, WindowClosed, WidgetClosed };

} // namespace

Q_DECLARE_METATYPE(TPass)
Q_DECLARE_METATYPE(TInput)
Q_DECLARE_METATYPE(TStop)

class TestLongPasses : public QObject {
    Q_OBJECT

private:
    // The hooks that slow the files down look at the window, which only the pass's own
    // thread may: the passes here go one file after the other, however slow.
    const TFileOverlapScope inTurn_{TFileOverlap::Never};
    std::unique_ptr<TTemporaryWorkingDirectory> dir_;
    std::string top_;
    std::string sub_;
    std::unique_ptr<TForm1> form_;
    std::map<std::string, std::string> before_;

    // kFiles map files holding "old" and a subdirectory with one, and the window open at
    // them with the names typed: "old" to become "old2".
    void OpenWindow() {
        for (int i = 0; i < kFiles; ++i)
            MakeMapFileNamed(top_, FileName(i), "old");
        QVERIFY(mkdir(sub_.c_str(), 0755) == 0);
        MakeMapFileNamed(sub_, "s.map", "sub");
        before_ = SnapshotFiles(top_);
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        TypeInto(form_->_rsc, QStringLiteral("old"));
        TypeInto(form_->_newRsc, QStringLiteral("old2"));
        QVERIFY(SettleEvents());
    }

    // Starts the pass the way a user does and lets every handler run.
    bool RunPass(TPass pass) {
        if (pass == TPass::Reading)
            return EnterWithKeyboard(*form_, top_);
        QTest::mouseClick(form_->Replace, Qt::LeftButton);
        return SettleEvents();
    }

    // The tree's line for the subdirectory.
    QPoint SubdirectoryLine() const {
        TDirectoryListBox *tree = form_->_DirList;
        for (int line = 0; line < tree->LineCount(); ++line) {
            if (tree->LinePath(line) == sub_)
                return tree->visualRect(tree->model()->index(line, 0)).center();
        }
        return {};
    }

    // How many of the files hold "old2" now; the rest must be as they were.
    int RenamedFiles() {
        int renamed = 0;
        const auto now = SnapshotFiles(top_);
        for (const auto &[name, bytes] : before_) {
            const TFileState state = StateOf(now.at(name), bytes, "old2");
            if (state == TFileState::New)
                ++renamed;
            else if (state != TFileState::Old)
                return -1;
        }
        return renamed;
    }

private slots:
    void init() {
        dir_ = std::make_unique<TTemporaryWorkingDirectory>();
        top_ = dir_->Path();
        QVERIFY(!top_.empty());
        sub_ = top_ + "/sub";
    }

    void cleanup() {
        sys::fault::Disarm();
        form_.reset();
        QCOMPARE(StrayWindowCount(), 0);
        dir_.reset();
    }

    // Each file takes 18 ms, so the pass runs over half a second: from 0.3 s on the status
    // line is painted at least every 100 ms with the count so far and the list shows the rows
    // done, the wait cursor shows throughout (from the refill on, for reading), and the line
    // ends with how many files were done.
    void aLongPassIsPaintedWithItsProgressWhileItRuns_data() {
        QTest::addColumn<TPass>("pass");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("reading") << TPass::Reading << QStringLiteral("Reading")
                                 << QStringLiteral("30 files read");
        QTest::newRow("renaming") << TPass::Renaming << QStringLiteral("Renaming")
                                  << QStringLiteral("30 files renamed. Ctrl+Z takes it back");
    }

    void aLongPassIsPaintedWithItsProgressWhileItRuns() {
        QFETCH(TPass, pass);
        QFETCH(QString, progress);
        QFETCH(QString, outcome);
        OpenWindow();
        if (pass == TPass::Renaming)
            QVERIFY(EnterWithKeyboard(*form_, top_));

        bool waitCursorAtRefill = false;
        connect(form_->_MapList->model(), &QAbstractItemModel::modelAboutToBeReset, this,
                [&] { waitCursorAtRefill = WaitCursorShown(); });
        TStatusLine *status = form_->_Status;
        TPaintRecorder recorder(status->findChild<QWidget *>(QStringLiteral("StatusText")),
                                [status] { return status->Text(); });
        const TPaintRecorder list(form_->_MapList->viewport());
        qint64 start = -1, end = -1;
        int waitCursorFiles = 0;
        {
            const sys::fault::TArmed armed;
            BeforeEveryOpen(1, [&](long nth) {
                if (nth == 1)
                    start = recorder.Now();
                waitCursorFiles += WaitCursorShown();
                std::this_thread::sleep_for(std::chrono::milliseconds(18));
            });
            QVERIFY(RunPass(pass));
            end = recorder.Now();
        }

        // Painted while it ran, saying how far it had come: first a little before the pass has
        // run 0.3 s, so that the line tells what is happening within 0.3 s of the click, then
        // every 100 ms or so. Counted in files, each of which takes at least 18 ms, and not in
        // milliseconds, so that a machine busy with other work, which makes the files slower,
        // can't fail it: 0.25 s is 14 files, 100 ms under 6.
        const QRegularExpression shape(progress + QStringLiteral(" (\\d+) of 30"));
        std::vector<int> shownDone;
        for (const auto &paint : recorder.paints) {
            const QRegularExpressionMatch match = shape.match(paint.text);
            if (paint.ms < start || paint.ms > end || !match.hasMatch())
                continue;
            const int done = match.captured(1).toInt();
            QVERIFY2(done < kFiles, qPrintable(paint.text));
            QVERIFY2(shownDone.empty() || done >= shownDone.back(), qPrintable(paint.text));
            shownDone.push_back(done);
        }
        QVERIFY2(shownDone.size() >= 3, qPrintable(QString::number(shownDone.size())));
        QVERIFY2(shownDone.front() <= 250 / 18 + 1, qPrintable(QString::number(shownDone.front())));
        for (std::size_t i = 1; i < shownDone.size(); ++i)
            QVERIFY2(
                shownDone[i] - shownDone[i - 1] <= 100 / 18 + 1,
                qPrintable(QStringLiteral("%1 to %2").arg(shownDone[i - 1]).arg(shownDone[i])));
        QVERIFY2(kFiles - shownDone.back() <= 100 / 18 + 1,
                 qPrintable(QString::number(shownDone.back())));

        // The rows in sight are drawn again once the pass has changed them.
        QVERIFY(std::any_of(list.paints.begin(), list.paints.end(), [&](const auto &paint) {
            return paint.ms > start + 300 && paint.ms < end;
        }));

        QCOMPARE(waitCursorFiles, kFiles);
        QCOMPARE(waitCursorAtRefill, pass == TPass::Reading);
        QVERIFY(!WaitCursorShown());
        QCOMPARE(StatusOf(*form_), outcome);
        QVERIFY(!ProgressBarShown(*form_));
        QCOMPARE(RenamedFiles(), pass == TPass::Renaming ? kFiles : 0);
    }

    // A click on the button, text typed into the old name's box, and a double click on a
    // directory, made while a pass runs (long enough to show its progress, or over before
    // that), have no effect then or afterwards; nor have the same asked by assistive
    // technology (the button's press, the box's text set, the line's Open). Without a pass the
    // same input does, which shows that it counts.
    void inputMadeWhileAPassRunsIsDiscarded_data() {
        QTest::addColumn<TInput>("input");
        QTest::addColumn<bool>("duringPass");
        QTest::addColumn<TPass>("pass");
        QTest::addColumn<bool>("runsLong");
        const std::pair<const char *, TInput> inputs[] = {
            {"a click on the button", TInput::Click},
            {"typing", TInput::Typing},
            {"a directory change", TInput::DirectoryChange},
            {"the button's press action", TInput::Press},
            {"the box's text set", TInput::TextSet},
            {"a line's Open action", TInput::LineOpened}};
        for (const auto &[name, input] : inputs) {
            QTest::addRow("%s, without a pass", name) << input << false << TPass::Reading << false;
            for (const bool isLong : {true, false}) {
                const char *length = isLong ? "long" : "short";
                QTest::addRow("%s while reading, %s", name, length)
                    << input << true << TPass::Reading << isLong;
                QTest::addRow("%s while renaming, %s", name, length)
                    << input << true << TPass::Renaming << isLong;
            }
        }
    }

    void inputMadeWhileAPassRunsIsDiscarded() {
        QFETCH(TInput, input);
        QFETCH(bool, duringPass);
        QFETCH(TPass, pass);
        QFETCH(bool, runsLong);
        OpenWindow();
        QVERIFY(EnterWithKeyboard(*form_, top_));
        const QPoint subdirectory = SubdirectoryLine();
        QVERIFY(!subdirectory.isNull());
        const int subdirectoryLine = form_->_DirList->indexAt(subdirectory).row();

        const auto makeInput = [&] {
            const auto act = [](QAccessibleInterface *accessible, const QString &action) {
                QVERIFY(accessible && accessible->actionInterface());
                QVERIFY(accessible->actionInterface()->actionNames().contains(action));
                accessible->actionInterface()->doAction(action);
            };
            switch (input) {
            case TInput::Click:
                PostClick(form_->Replace);
                break;
            case TInput::Typing:
                PostKey(form_->_rsc, Qt::Key_X, QStringLiteral("x"));
                break;
            case TInput::DirectoryChange:
                PostClick(form_->_DirList->viewport(), subdirectory, true);
                break;
            case TInput::Press:
                act(QAccessible::queryAccessibleInterface(form_->Replace),
                    QAccessibleActionInterface::pressAction());
                break;
            case TInput::TextSet: {
                // As a screen reader sets a text: all of it replaced.
                QAccessibleInterface *box = QAccessible::queryAccessibleInterface(form_->_rsc);
                QVERIFY(box && box->editableTextInterface());
                box->editableTextInterface()->replaceText(0, 3, QStringLiteral("oldx"));
                break;
            }
            case TInput::LineOpened:
                act(AccessibleRow(form_->_DirList, subdirectoryLine), QStringLiteral("Open"));
                break;
            }
        };

        const TErrorBoxWatch watch;
        const sys::fault::TArmed armed;
        if (duringPass) {
            sys::fault::BeforeNth(TCall::Open, 3, [&] {
                makeInput();
                if (runsLong)
                    std::this_thread::sleep_for(kPastFirstTurn);
            });
            QVERIFY(RunPass(pass));
        } else {
            form_->_rsc->setFocus();
            form_->_rsc->end(false);
            makeInput();
        }
        // A pressed button clicks once it has been shown down a moment.
        QTRY_VERIFY(!form_->Replace->isDown());
        QVERIFY(SettleEvents());
        QVERIFY(SettleEvents()); // and what the handlers raised in turn

        // A rename writes each of the files once; one more click would write them again.
        const long passWrites = duringPass && pass == TPass::Renaming ? kFiles : 0;
        const bool effect = !duringPass;
        QCOMPARE(sys::fault::Calls(TCall::Pwrite),
                 passWrites +
                     (effect && (input == TInput::Click || input == TInput::Press) ? kFiles : 0));
        QCOMPARE(form_->_rsc->text(),
                 effect && (input == TInput::Typing || input == TInput::TextSet)
                     ? QStringLiteral("oldx")
                     : QStringLiteral("old"));
        QCOMPARE(form_->_DirList->Directory(),
                 effect && (input == TInput::DirectoryChange || input == TInput::LineOpened)
                     ? sub_
                     : top_);
        QCOMPARE(watch.Count(), std::size_t(0));
        if (duringPass)
            QCOMPARE(StatusOf(*form_), pass == TPass::Reading ? QStringLiteral("30 files read")
                                                              : QStringLiteral("30 files renamed. Ctrl+Z takes it back"));
    }

    // Escape, pressed while the seventh file is in hand, stops the pass once that file is
    // done: the first seven entries and files are done, the rest untouched, as a failure at
    // the eighth file leaves them. A failure shows the error box and names its file in the
    // status line; Escape shows no box. A close of the window then (the close box, Alt+F4 and
    // the window menu's Close come as a close of the window system's window; a program may
    // close the widget itself) stops the pass as Escape does, and the window closes after it.
    // The files take a few milliseconds each, so that the pass looks at the clock before each
    // of them.
    void escapeOrACloseStopsAPassWhereAFailureWould_data() {
        QTest::addColumn<TPass>("pass");
        QTest::addColumn<TStop>("stop");
        QTest::addColumn<QString>("outcome");
        const QString stopped = QStringLiteral("Stopped after 7 of 30 files");
        const QString failed = QStringLiteral("Stopped at f07.map");
        QTest::newRow("reading, Escape") << TPass::Reading << TStop::Escape << stopped;
        QTest::newRow("reading, a failure") << TPass::Reading << TStop::Failure << failed;
        QTest::newRow("reading, the window closed")
            << TPass::Reading << TStop::WindowClosed << stopped;
        QTest::newRow("reading, the widget closed")
            << TPass::Reading << TStop::WidgetClosed << stopped;
        // A rename that wrote files says that they can be taken back, however it ended.
        const QString takeBack = QStringLiteral(". Ctrl+Z takes it back");
        QTest::newRow("renaming, Escape") << TPass::Renaming << TStop::Escape << stopped + takeBack;
        QTest::newRow("renaming, a failure")
            << TPass::Renaming << TStop::Failure << failed + takeBack;
        QTest::newRow("renaming, the window closed")
            << TPass::Renaming << TStop::WindowClosed << stopped + takeBack;
    }

    void escapeOrACloseStopsAPassWhereAFailureWould() {
        QFETCH(TPass, pass);
        QFETCH(TStop, stop);
        QFETCH(QString, outcome);
        OpenWindow();
        if (pass == TPass::Renaming)
            QVERIFY(EnterWithKeyboard(*form_, top_));

        const TErrorBoxWatch watch;
        {
            const sys::fault::TArmed armed;
            BeforeEveryOpen(
                1, [](long) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
            if (stop == TStop::Failure) {
                sys::fault::FailNth(TCall::Open, 8, EACCES);
            } else {
                sys::fault::BeforeNth(TCall::Open, 7, [&] {
                    QWidget *focus = QApplication::focusWidget();
                    if (stop == TStop::Escape)
                        PostKey(focus ? focus : form_.get(), Qt::Key_Escape);
                    else if (stop == TStop::WindowClosed)
                        QCoreApplication::postEvent(form_->windowHandle(), new QCloseEvent);
                    else
                        QTimer::singleShot(0, form_.get(), [this] { form_->close(); });
                    std::this_thread::sleep_for(kPastFirstTurn);
                });
            }
            QVERIFY(RunPass(pass));
            QVERIFY(SettleEvents());
        }

        const bool failure = stop == TStop::Failure;
        QCOMPARE(watch.Count(), std::size_t(failure ? 1 : 0));
        if (failure)
            QCOMPARE(watch.Boxes().front().text,
                     QString::fromStdString(OpenFailure(top_ + "/" + FileName(7), EACCES)));
        QCOMPARE(StatusOf(*form_), outcome);
        QVERIFY(!ProgressBarShown(*form_));
        QCOMPARE(form_->isVisible(), stop == TStop::Escape || failure);
        const QStringList shown = ShownEntries(*form_);
        QCOMPARE(shown.size(), kFiles);
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QString::fromStdString(FileName(i));
            const QString expected = pass == TPass::Reading
                                         ? (i < 7 ? name + " \\ old" : name)
                                         : name + (i < 7 ? " \\ old2" : " \\ old");
            QCOMPARE(shown.at(i), expected);
        }
        QCOMPARE(RenamedFiles(), pass == TPass::Renaming ? 7 : 0);
    }

    // A pass that fails at the file in hand while a close of the window is due: the error box
    // comes with the window still open behind it, and the window closes only once the box has
    // been dismissed.
    void aFailureWithACloseDueClosesTheWindowOnlyAfterItsErrorBox_data() {
        QTest::addColumn<TPass>("pass");
        QTest::newRow("reading") << TPass::Reading;
        QTest::newRow("renaming") << TPass::Renaming;
    }

    void aFailureWithACloseDueClosesTheWindowOnlyAfterItsErrorBox() {
        QFETCH(TPass, pass);
        OpenWindow();
        if (pass == TPass::Renaming)
            QVERIFY(EnterWithKeyboard(*form_, top_));

        // Looks at the window while the box has been up a few turns of the event loop, then
        // dismisses it.
        int boxes = 0;
        int turnsWithBox = 0;
        bool windowShownWithBox = false;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || ++turnsWithBox < 4)
                return;
            turnsWithBox = 0;
            ++boxes;
            windowShownWithBox = form_->isVisible();
            box->accept();
        });
        watch.start();
        {
            const sys::fault::TArmed armed;
            sys::fault::BeforeNth(TCall::Open, 7, [&] {
                QCoreApplication::postEvent(form_->windowHandle(), new QCloseEvent);
            });
            sys::fault::FailNth(TCall::Open, 7, EACCES);
            QVERIFY(RunPass(pass));
            QVERIFY(SettleEvents());
            QTRY_VERIFY(!form_->isVisible());
        }
        QCOMPARE(boxes, 1);
        QVERIFY(windowShownWithBox);
        QCOMPARE(RenamedFiles(), pass == TPass::Renaming ? 6 : 0);
    }

    // A directory entered says so on the status line at once, painted before its files are
    // listed, with the wait cursor showing, until the pass over them reports. One that can't
    // be listed leaves the line saying what it said.
    void aDirectoryEnteredSaysItIsBeingReadUntilThePassReports_data() {
        QTest::addColumn<bool>("listable");
        QTest::newRow("a directory") << true;
        QTest::newRow("one that can't be listed") << false;
    }

    void aDirectoryEnteredSaysItIsBeingReadUntilThePassReports() {
        QFETCH(bool, listable);
        OpenWindow();
        const QString reading = QStringLiteral("Reading the directory");
        TStatusLine *status = form_->_Status;
        const QString before = StatusOf(*form_);
        QVERIFY(before != reading);
        if (!listable) // gone since the tree showed it
            QVERIFY(unlink((sub_ + "/s.map").c_str()) == 0 && rmdir(sub_.c_str()) == 0);

        TPaintRecorder recorder(status->findChild<QWidget *>(QStringLiteral("StatusText")),
                                [status] { return status->Text(); });
        bool paintedAtRefill = false;
        bool waitCursorAtRefill = false;
        connect(form_->_MapList->model(), &QAbstractItemModel::modelAboutToBeReset, this, [&] {
            paintedAtRefill = std::any_of(recorder.paints.begin(), recorder.paints.end(),
                                          [&](const auto &paint) { return paint.text == reading; });
            waitCursorAtRefill = WaitCursorShown();
        });
        const TErrorBoxWatch watch;
        QVERIFY(EnterWithKeyboard(*form_, sub_));
        QVERIFY(SettleEvents());

        QCOMPARE(watch.Count(), std::size_t(listable ? 0 : 1));
        QCOMPARE(paintedAtRefill, listable);
        QCOMPARE(waitCursorAtRefill, listable);
        QCOMPARE(StatusOf(*form_), listable ? QStringLiteral("1 file read") : before);
        QVERIFY(!WaitCursorShown());
    }

    // The button pressed by the program while the directory is being read: its handler runs
    // once the reading has ended, over every entry, not inside the pass over the seven read
    // by then.
    void aHandlerRaisedDuringAPassRunsAfterIt() {
        OpenWindow();
        const TErrorBoxWatch watch;
        {
            const sys::fault::TArmed armed;
            sys::fault::BeforeNth(TCall::Open, 7, [&] {
                form_->Replace->click();
                std::this_thread::sleep_for(kPastFirstTurn);
            });
            QVERIFY(EnterWithKeyboard(*form_, top_));
            QVERIFY(SettleEvents());
        }
        QCOMPARE(watch.Count(), std::size_t(0));
        QCOMPARE(RenamedFiles(), kFiles);
        QCOMPARE(StatusOf(*form_), QStringLiteral("30 files renamed. Ctrl+Z takes it back"));
    }
};

MAPRSC_GUI_TEST_MAIN(TestLongPasses)
#include "tst_longpasses.moc"

/*
 * Drives the real main window through its own widgets, so that a step costs what a user would wait
 * for. The constructor gets the process's one application, then builds and shows the form. Each
 * later step sets a widget or calls the form's handler and ends in Settle, which runs the work
 * left in the event loop before control returns. ScrollThrough does its own timing and returns the
 * seconds each page took.
 */
#include "OurPaths.h"

#include "ui/uMainUnit.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <chrono>
#include <stdexcept>

namespace {

// Counts the paints of the list's viewport, to prove that every scrolled page was drawn.
class TPaintCounter : public QObject {
public:
    using QObject::QObject;
    int paints = 0;

protected:
    // Only watches: the base class returns false, so the viewport still gets the event and paints.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Everything that a step set off and left for the event loop: the view's deferred layout,
// the repaint of what changed. A user waits for that too, so it is part of the step.
void Settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QApplication &OffscreenApplication(int &argc, char **argv)
{
    // A platform already set in the environment wins. The choice has to be made before
    // QApplication is constructed, which is when it is read.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt allows one application object at a time, so every TOurPaths shares this one and later
    // calls' arguments go unused. It keeps the reference to argc, which must therefore outlive it.
    static QApplication application(argc, argv);
    return application;
}

} // namespace

// Widgets can't exist without an application, so taking it as a constructor argument ensures it is
// there before form is built.
struct TOurPaths::State {
    explicit State(QApplication &app)
        : application(app)
    {
    }
    QApplication &application;
    TForm1 form;
};

TOurPaths::TOurPaths(int &argc, char **argv)
    : state_(std::make_unique<State>(OffscreenApplication(argc, argv)))
{
    state_->form.show();
    Settle();
}

// Defined here because unique_ptr can delete State only where its type is complete.
TOurPaths::~TOurPaths() = default;

const char *TOurPaths::Subject()
{
    return "window (TForm1 shown offscreen: _MapList->SetDirectory, _DirListChange, ReplaceClick)";
}

void TOurPaths::Refill(const std::string &directory)
{
    state_->form._MapList->SetDirectory(directory);
    Settle();
}

void TOurPaths::Decorate()
{
    state_->form._DirListChange();
    Settle();
}

void TOurPaths::Rename(const std::string &oldName, const std::string &newName)
{
    // Latin-1 maps each byte to the character of the same number, 0xE9 to U+00E9, so no byte of a
    // name is lost in the conversion. The explicit size keeps zero bytes from ending it early.
    state_->form._rsc->setText(QString::fromLatin1(oldName.data(),
                                                   static_cast<qsizetype>(oldName.size())));
    state_->form._newRsc->setText(QString::fromLatin1(newName.data(),
                                                      static_cast<qsizetype>(newName.size())));
    state_->form.ReplaceClick();
    Settle();
}

void TOurPaths::Undo()
{
    state_->form.UndoRename();
    Settle();
}

void TOurPaths::ChangeDirectory(const std::string &directory)
{
    state_->form._DirList->SetDirectory(directory);
    Settle();
}

void TOurPaths::TypeOldName(const std::string &oldName)
{
    // Without a ReplaceClick, the step covers just what the form does when the text changes.
    state_->form._rsc->setText(QString::fromLatin1(oldName.data(),
                                                   static_cast<qsizetype>(oldName.size())));
    Settle();
}

const TFileItems &TOurPaths::Items() const { return state_->form._MapList->Items(); }

std::vector<double> TOurPaths::ScrollThrough()
{
    TFileListBox &list = *state_->form._MapList;
    if (!list.uniformItemSizes())
        throw std::runtime_error("the map list does not have uniform item sizes");
    TPaintCounter counter;
    list.viewport()->installEventFilter(&counter);
    QScrollBar &bar = *list.verticalScrollBar();
    bar.setValue(0);
    Settle();

    std::vector<double> pages;
    // At least 1, or the loop would never advance. With a page step of 100 and a maximum of 250 it
    // visits 0, 100 and 200.
    const int step = std::max(1, bar.pageStep());
    for (int value = 0; value <= bar.maximum(); value += step) {
        counter.paints = 0;
        const auto start = std::chrono::steady_clock::now();
        bar.setValue(value);
        Settle();
        const auto stop = std::chrono::steady_clock::now();
        // The first pass is exempt: the bar already stands at 0, so setting it again moves nothing
        // and need not cause a paint.
        if (value > 0 && counter.paints == 0)
            throw std::runtime_error("a scrolled page was not painted");
        pages.push_back(std::chrono::duration<double>(stop - start).count());
    }
    list.viewport()->removeEventFilter(&counter);
    bar.setValue(0);
    Settle();
    return pages;
}

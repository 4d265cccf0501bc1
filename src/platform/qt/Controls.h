#pragma once

// Stand-ins for the form and the standard controls of the class library the window was
// designed with: a form, panels, labels, edit boxes and a button, plus the alignment of
// controls to their parent's edges. Handlers of our own never run inside a widget's own
// frames: a control raises its event as a queued call, so an exception from a handler
// unwinds only to the application's default handler (TApplication::notify).

#include "platform/Layout.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

// How a control follows its parent's edges (see TAlign).
void SetAlign(QWidget *control, TAlign align);
TAlign AlignOf(const QWidget *control);

// Places the aligned children of parent inside its rectangle, in creation order within each
// kind of alignment. Children without alignment keep their places.
void AlignControls(QWidget *parent);

// The receiver of a control's queued handler calls. It is not a widget, so the application
// delivers those calls through QtCore alone (see TApplication::notify).
class TEventTarget : public QObject {
    Q_OBJECT
};

// Calls handler later, from the event loop, as an event delivered to target.
void RaiseEvent(TEventTarget &target, std::function<void()> handler);

// Holds back the handler calls that RaiseEvent makes, for as long as one lives: a call that
// comes due meanwhile waits, and once the last hold ends the waiting calls are raised again
// in the order they came due. A long pass holds them while it lets the window be painted,
// so that no handler runs inside the pass.
class THandlerHold {
public:
    THandlerHold();
    ~THandlerHold();
    THandlerHold(const THandlerHold &) = delete;
    THandlerHold &operator=(const THandlerHold &) = delete;
};

// A top-level window whose aligned children follow its size. It opens where it was placed,
// moved only as far as it must be to lie wholly on its screen.
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);

    // Moves the window, as little as needed and without resizing it, so that its frame lies
    // wholly on the available area of its screen. Done when the window is first shown, and
    // once more after that, by when the window system may have told the frame's size.
    void KeepOnScreen();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool shown_ = false;
};

// Where the top left corner of a window whose frame is frame goes so that the frame lies
// wholly within area, moved as little as needed. Along a side where the frame is larger than
// area, its start is at area's start.
QPoint PlacedWithin(const QRect &frame, const QRect &area);

// A panel with a lowered inner bevel and no caption; its aligned children follow its size.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class TEdit;

// A fixed-size caption, its text centred vertically.
class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(const QString &caption, QWidget *parent);

    // The edit box that this label names: it takes the label as its name, in messages about
    // its text and for assistive technology.
    void SetFocusControl(TEdit *edit);
};

// A one-line edit box. Its text is a Rsc name, so it is handed out in Windows-1251.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent);

    // The text as typed, in Windows-1251. Raises EEncodingError, naming the box by its
    // label, when a character can't be encoded.
    std::string Text() const;
    // As Text, but nothing when a character can't be encoded: for text still being typed.
    std::optional<std::string> EncodableText() const;

    // Runs from the event loop after the text has changed, by typing or from the program;
    // changes made before it runs are taken together.
    std::function<void()> OnChange;

protected:
    // Leaves the undo and redo keys to the window's shortcuts unless the box has typing of
    // its own to undo or redo.
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    friend class TLabel;
    std::string caption_ = "The edit box"; // its label's, once a label names it
    QString textBeforePass_; // the text as last changed outside a pass
    TEventTarget events_;
    bool changePending_ = false;
};

// A push button whose OnClick runs from the event loop after the click. Space, Enter and
// the keypad's Enter press it while it has the focus.
class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(const QString &caption, QWidget *parent);

    std::function<void()> OnClick;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TEventTarget events_;
};

class QAbstractScrollArea;

// Draws a frame in the highlight colour just inside area's viewport while area has the
// keyboard focus: a list's current row can be its selected row too, whose highlight shows
// no focus of its own. Call after the viewport's own painting.
void DrawFocusFrame(QAbstractScrollArea *area);

// Draws the items of a list at one height once one is set, as the list boxes of the original
// did. Until then the style decides: a row is as high as its text needs, and at least two
// pixels higher than the style's small icon, so that lists with and without icons match.
class TItemHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TItemHeightDelegate(QObject *parent);
    void SetHeight(int height) { height_ = height; }
    // 0 while the style decides.
    int Height() const { return height_; }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // A row whose text is drawn cut short, by an ellipsis or by the edge of the view, shows
    // its whole text as its tooltip; any other row shows none. Decided for the row under the
    // mouse alone.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // Whether index's text, drawn with option by this delegate, is cut short.
    bool TextCutShort(const QStyleOptionViewItem &option, const QModelIndex &index) const;

protected:
    // Where the row is drawn within option.rect: all of it, unless a delegate draws less.
    virtual QRect DrawnRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    int height_ = 0;
};

// The window's undo keys: Ctrl+Z for undo, Ctrl+Y and Ctrl+Shift+Z for redo.
bool IsUndoKey(const QKeyEvent &key);
bool IsRedoKey(const QKeyEvent &key);

// Shows the wait cursor for as long as it lives.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

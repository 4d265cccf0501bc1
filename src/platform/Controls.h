#pragma once

// Stand-ins for the form and the standard controls of the class library the window was
// designed with: a form, panels, labels, edit boxes and a button, plus the alignment of
// controls to their parent's edges. Handlers of our own never run inside a widget's own
// frames: a control raises its event as a queued call, so an exception from a handler
// unwinds only to the application's default handler (TApplication::notify).

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

// How a control follows its parent's edges when the parent is resized. Controls are placed
// in this order: Top, Bottom, Left, Right, then Client, which takes what is left.
enum class TAlign { None, Top, Bottom, Left, Right, Client };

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

// A top-level window whose aligned children follow its size.
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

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

private:
    friend class TLabel;
    std::string caption_ = "The edit box"; // its label's, once a label names it
    TEventTarget events_;
    bool changePending_ = false;
};

// A push button whose OnClick runs from the event loop after the click.
class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(const QString &caption, QWidget *parent);

    std::function<void()> OnClick;

private:
    TEventTarget events_;
};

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

private:
    int height_ = 0;
};

// Shows the wait cursor for as long as it lives.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

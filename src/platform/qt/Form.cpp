// What a form's design asks of its controls (platform/Controls.h), done with the Qt widgets.

#include "platform/Controls.h"

#include "PassProgress.h"
#include "ShownText.h"

#include <QFont>
#include <QPalette>
#include <QShortcut>

#include <utility>

namespace {

// Works for any widget class and returns the pointer with its own type, so a creating function can
// build, name and position a control in one expression. The bounds are relative to the parent's
// top left corner.
template <typename Control> Control *Placed(Control *control, const char *name, TBounds bounds) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    return control;
}

// The window is designed at 96 pixels per inch in a font that a Linux desktop rarely has;
// where it is missing its metrics are the nearest a free font gives.
QFont DesignedFont(const char *name, int pixelHeight) {
    const QString family = QString::fromUtf8(name);
    // The substitution table belongs to the whole application and is consulted when the designed
    // family is missing, in the order given here. Names already in the table are not added twice,
    // so repeated calls do no harm.
    QFont::insertSubstitutions(
        family, {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans"),
                 QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
    QFont font(family);
    // A size in pixels, unlike one in points, doesn't grow with the screen's resolution, so the
    // text keeps its proportion to bounds that are pixels too.
    font.setPixelSize(pixelHeight);
    return font;
}

} // namespace

// The font and palette set here are inherited by the form's child controls, except where a control
// sets its own, as SetBoldFont does.
void SetUpForm(TForm *form, const TFormDesign &design) {
    form->setObjectName(QString::fromUtf8(design.name));
    form->setWindowTitle(ShownPlainText(design.caption));
    form->setFont(DesignedFont(design.fontName, design.fontPixelHeight));
    QPalette buttonFace = form->palette();
    // Only the Window role changes, taking the theme's own button colour, so the form follows a
    // light or dark theme.
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    form->setPalette(buttonFace);
    form->setAutoFillBackground(true);
    // For a window, the position is that of its frame while the size leaves the frame out, so the
    // designed width and height are the area available to the controls.
    form->move(design.bounds.left, design.bounds.top);
    form->resize(design.bounds.width, design.bounds.height);
}

TPanel *NewPanel(TForm *parent, const char *name, TBounds bounds) {
    return Placed(new TPanel(parent), name, bounds);
}

TLabel *NewLabel(TPanel *parent, const char *name, TBounds bounds, const char *caption) {
    return Placed(new TLabel(ShownPlainText(caption), parent), name, bounds);
}

TEdit *NewEdit(TPanel *parent, const char *name, TBounds bounds) {
    return Placed(new TEdit(parent), name, bounds);
}

TButton *NewButton(TPanel *parent, const char *name, TBounds bounds, const char *caption) {
    return Placed(new TButton(ShownPlainText(caption), parent), name, bounds);
}

TFileListBox *NewFileListBox(TForm *parent, const char *name, TBounds bounds) {
    return Placed(new TFileListBox(parent), name, bounds);
}

TDirectoryListBox *NewDirectoryListBox(TPanel *parent, const char *name, TBounds bounds) {
    return Placed(new TDirectoryListBox(parent), name, bounds);
}

TDriveComboBox *NewDriveComboBox(TPanel *parent, const char *name, TBounds bounds) {
    return Placed(new TDriveComboBox(parent), name, bounds);
}

TStatusLine *NewStatusLine(TPanel *parent, const char *name, TBounds bounds) {
    return Placed(new TStatusLine(parent), name, bounds);
}

void FollowParentWidth(TStatusLine *line, int rightMargin) {
    line->FollowParentWidth(rightMargin);
}

// Starts from the font the control has now, so family and pixel size stay and only the weight
// changes.
void SetBoldFont(TControl *control) {
    QFont bold = control->font();
    bold.setBold(true);
    control->setFont(bold);
}

void SetItemHeight(TFileListBox *list, int height) {
    list->SetItemHeight(height);
}

void SetItemHeight(TDirectoryListBox *tree, int height) {
    tree->SetItemHeight(height);
}

// While the list shows no directory the mask is only stored. Afterwards the search runs before
// anything is replaced, so an exception from it leaves both the entries and the old mask in place.
void SetMask(TFileListBox *list, std::string maskText) {
    list->SetMask(std::move(maskText));
}

void SetMultiSelect(TFileListBox *list, bool multiSelect) {
    list->SetMultiSelect(multiSelect);
}

void SetFocusControl(TLabel *label, TEdit *edit) {
    label->SetFocusControl(edit);
}

void SetAccessibleName(TControl *control, const char *name) {
    control->setAccessibleName(ShownPlainText(name));
}

// Links neighbours pairwise: for A, B, C it calls setTabOrder(A, B), then setTabOrder(B, C). The
// pairs must go from front to back, as each call places its second control after its first. An
// empty or single-item list changes nothing.
void SetFocusOrder(std::initializer_list<TControl *> order) {
    TControl *previous = nullptr;
    for (TControl *control : order) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

void SetFocus(TControl *control) {
    control->setFocus();
}

void LinkFileList(TDirectoryListBox *tree, TFileListBox *list) {
    tree->SetFileList(list);
}

void LinkDirectoryList(TDriveComboBox *drives, TDirectoryListBox *tree) {
    drives->SetDirList(tree);
}

void OpenAt(TDirectoryListBox *tree, std::string directory) {
    tree->OpenAt(std::move(directory));
}

void SetOnChange(TDirectoryListBox *tree, std::function<void()> handler) {
    tree->OnChange = std::move(handler);
}

void SetOnChange(TEdit *edit, std::function<void()> handler) {
    edit->OnChange = std::move(handler);
}

void SetOnClick(TButton *button, std::function<void()> handler) {
    button->OnClick = std::move(handler);
}

void SetOnUndoKeys(TForm *form, std::function<void()> undo, std::function<void()> redo) {
    // The handlers run from the event loop, as every handler does; the target goes with the
    // form.
    auto *target = new TEventTarget;
    target->setParent(form);
    // Each connection keeps its own copy of the handler, so the references passed in need not
    // outlive this call, and redo can serve two key combinations.
    const auto bind = [form, target](QKeySequence keys, const std::function<void()> &handler) {
        auto *shortcut = new QShortcut(keys, form);
        shortcut->setContext(Qt::WindowShortcut);
        // With target as the context object, the connection ends when target is destroyed, so the
        // lambda can't run with a dangling pointer. While a pass runs, its input filter drops
        // shortcut events, so neither handler is raised by them.
        QObject::connect(shortcut, &QShortcut::activated, target,
                         [target, handler] { RaiseEvent(*target, handler); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), undo);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Y), redo);
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), redo);
}

// Unlike the undo handlers, this one is called directly from the model's notification. The end is
// exclusive: a change of rows 3 to 5 arrives as (3, 6).
void SetOnItemsChange(TFileListBox *list,
                      std::function<void(std::size_t first, std::size_t end)> handler) {
    list->OnItemsChange = std::move(handler);
}

std::string Text(const TEdit *edit) {
    return edit->Text();
}

std::optional<std::string> EncodableText(const TEdit *edit) {
    return edit->EncodableText();
}

// A reference to the list's own entries, valid as long as the list; the model listens to them, so
// reported changes reach the view.
TFileItems &Items(TFileListBox *list) {
    return list->Items();
}

// The function is kept and called whenever rows are drawn, so what it captures must stay alive
// until it is replaced. An empty function turns emphasis off.
void SetEmphasis(TFileListBox *list, std::function<bool(std::size_t index)> emphasised) {
    list->SetEmphasis(std::move(emphasised));
}

void ShowMessage(TStatusLine *line, std::string_view text) {
    line->ShowMessage(ShownPlainText(text));
}

// Creating the monitor already starts discarding input, and destroying it writes the outcome to
// the line, so it should live exactly as long as the pass. It holds references to list and line,
// which must outlive it.
std::unique_ptr<TPassMonitor> NewPassProgress(TPassKind kind, TFileListBox *list,
                                              TStatusLine *line) {
    return std::make_unique<TPassProgress>(kind, *list, *line);
}

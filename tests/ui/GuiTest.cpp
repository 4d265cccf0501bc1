/*
 * Drives the real window by synthetic keys and clicks, and reads back what it shows.
 * EnterWithKeyboard and PressReplace send their input first and then call SettleEvents, since
 * handlers may be queued. TErrorBoxWatch polls by timer meanwhile, so a modal box can be closed
 * from within its own event loop.
 */
#include "GuiTest.h"

#include "platform/Search.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>

#include <algorithm>

TTemporaryWorkingDirectory::TTemporaryWorkingDirectory() {
    if (dir_.isValid() && QDir::setCurrent(dir_.path()))
        path_ = WorkingDirectory();
}

TTemporaryWorkingDirectory::~TTemporaryWorkingDirectory() {
    // This body runs before dir_ is destroyed, so the process has left the directory by the time
    // QTemporaryDir removes it.
    QDir::setCurrent(QStringLiteral("/"));
}

TErrorBoxWatch::TErrorBoxWatch() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Copied before the click, which may end the box's life. A box without an OK button is
        // rejected instead, so the test can't hang on it.
        boxes_.push_back(Box{box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->reject();
    });
    timer_.start();
}

// Posts a marker event and spins the event loop until it runs or qWaitFor times out.
bool SettleEvents() {
    bool reached = false;
    // Posted events run in order, so once this one has run so have those before it.
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; });
}

int StrayWindowCount(std::initializer_list<const QWidget *> expected) {
    int count = 0;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        // Hidden widgets were skipped above, so an expected widget that isn't shown changes
        // nothing.
        if (std::find(expected.begin(), expected.end(), widget) == expected.end())
            ++count;
    }
    return count;
}

void TypeText(QWidget *widget, const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        // A character outside the basic plane takes two UTF-16 units and must go as one key event:
        // for "a😀" the loop sends lengths 1 and 2, and the step at the end skips the second unit.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            length = 2;
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, length),
                            Qt::NoModifier);
        i += length - 1;
    }
}

QStringList ShownEntries(const TForm1 &form) {
    QStringList rows;
    const QAbstractItemModel *model = form._MapList->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString();
    return rows;
}

int LineOf(const TDirectoryListBox &tree, const std::string &path) {
    for (int line = 0; line < tree.LineCount(); ++line) {
        if (tree.LinePath(line) == path)
            return line;
    }
    return -1;
}

bool EnterWithKeyboard(TForm1 &form, const std::string &path) {
    TDirectoryListBox *tree = form._DirList;
    const int line = LineOf(*tree, path);
    if (line < 0)
        return false;
    tree->setFocus();
    tree->setCurrentIndex(tree->model()->index(line, 0));
    QTest::keyClick(tree, Qt::Key_Return);
    return SettleEvents();
}

void TypeInto(TEdit *edit, const QString &text) {
    // With everything selected, one Delete empties the box, and on an empty box it does no harm.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, text);
}

bool PressReplace(TForm1 &form, const QString &oldName, const QString &newName) {
    TypeInto(form._rsc, oldName);
    TypeInto(form._newRsc, newName);
    QTest::mouseClick(form.Replace, Qt::LeftButton);
    return SettleEvents();
}

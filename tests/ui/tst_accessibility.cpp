// The window as assistive technology, the keyboard and the screen meet it: what Qt's
// accessibility interfaces report of each control, Enter on the button, tooltips for rows
// drawn cut short, and where the window opens on a screen too small for its designed place.

#include "GuiTest.h"

#include "TestFiles.h"
#include "platform/qt/Accessibility.h"
#include "platform/qt/StatusLine.h"
#include "platform/Search.h"

#include <QAccessible>
#include <QProgressBar>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QToolTip>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

QAccessibleInterface *Accessible(QObject *object) {
    return QAccessible::queryAccessibleInterface(object);
}

// The lines of the control as it draws them, as "name, level N, open|closed" with level 1 for
// the root.
QStringList DrawnLines(const TDirectoryListBox &tree) {
    QStringList lines;
    for (int line = 0; line < tree.LineCount(); ++line) {
        lines << QStringLiteral("%1, level %2, %3")
                     .arg(tree.model()->index(line, 0).data().toString())
                     .arg(tree.LineDepth(line) + 1)
                     .arg(tree.LineOpen(line) ? "open" : "closed");
    }
    return lines;
}

// The same of the accessible tree: its children in order, by name, description and state.
QStringList HeardLines(QAccessibleInterface *tree) {
    QStringList lines;
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface *line = tree->child(i);
        if (!line || line->parent() != tree || tree->indexOfChild(line) != i ||
            line->role() != QAccessible::TreeItem || line->childCount() != 0) {
            lines << QStringLiteral("line %1 is not a child of the tree like the others").arg(i);
            continue;
        }
        const QAccessible::State state = line->state();
        const bool open = state.expandable && state.expanded && !state.collapsed;
        const bool closed = state.expandable && state.collapsed && !state.expanded;
        lines << QStringLiteral("%1, %2, %3")
                     .arg(line->text(QAccessible::Name), line->text(QAccessible::Description),
                          open ? "open" : closed ? "closed" : "neither");
    }
    return lines;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTemporaryWorkingDirectory> dir_;
    std::string cwd_;
    std::unique_ptr<TForm1> form_;

    // Makes map files (name -> Rsc name) and subdirectories in the working directory, then
    // opens the window there.
    void Open(std::initializer_list<std::pair<const char *, const char *>> files,
              std::initializer_list<const char *> subdirectories = {}) {
        for (const auto &[name, rsc] : files)
            MakeMapFileNamed(cwd_, name, rsc);
        for (const char *name : subdirectories)
            QVERIFY(mkdir((cwd_ + "/" + name).c_str(), 0755) == 0);
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        form_->activateWindow(); // for a display without a window manager
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

private slots:
    void init() {
        dir_ = std::make_unique<TTemporaryWorkingDirectory>();
        cwd_ = dir_->Path();
        QVERIFY(!cwd_.empty());
    }

    void cleanup() {
        form_.reset();
        dir_.reset();
    }

    void everyControlHasItsRoleAndName_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("labelledBy");
        QTest::newRow("Form1") << "Form1" << QAccessible::Window << "Form1" << "";
        QTest::newRow("_MapList") << "_MapList" << QAccessible::List << "Map files" << "";
        QTest::newRow("Panel1") << "Panel1" << QAccessible::Pane << "" << "";
        QTest::newRow("_Drive") << "_Drive" << QAccessible::ComboBox << "Drive" << "";
        QTest::newRow("_DirList") << "_DirList" << QAccessible::Tree << "Directories" << "";
        QTest::newRow("Panel2") << "Panel2" << QAccessible::Pane << "" << "";
        QTest::newRow("_rsc") << "_rsc" << QAccessible::EditableText << "Old Rsc Name"
                              << "Label1";
        QTest::newRow("_newRsc") << "_newRsc" << QAccessible::EditableText << "New Rsc Name"
                                 << "Label2";
        QTest::newRow("Replace") << "Replace" << QAccessible::Button
                                 << QStringLiteral("Переименовать") << "";
    }

    void everyControlHasItsRoleAndName() {
        QFETCH(QString, control);
        QFETCH(QString, labelledBy);
        Open({{"a.map", "topo"}});
        QObject *object = control == QStringLiteral("Form1")
                              ? form_.get()
                              : form_->findChild<QWidget *>(control);
        QVERIFY(object);
        QAccessibleInterface *accessible = Accessible(object);
        QVERIFY(accessible && accessible->isValid());
        QTEST(accessible->role(), "role");
        QTEST(accessible->text(QAccessible::Name), "name");
        if (control == QStringLiteral("_Drive")) // named apart from the drive it shows
            QCOMPARE(accessible->text(QAccessible::Value), form_->_Drive->currentText());

        // The edit boxes are labelled by their labels, and the labels say so in turn.
        const auto labels = accessible->relations(QAccessible::Label);
        if (labelledBy.isEmpty()) {
            QVERIFY(labels.isEmpty());
            return;
        }
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.front().first->object()->objectName(), labelledBy);
        const auto labelled = labels.front().first->relations(QAccessible::Labelled);
        QCOMPARE(labelled.size(), 1);
        QCOMPARE(labelled.front().first->object(), object);
    }

    // The window is the frame that holds the controls, each reachable from it.
    void theWindowHoldsItsControls() {
        Open({});
        QAccessibleInterface *window = Accessible(form_.get());
        QStringList children;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface *child = window->child(i);
            QCOMPARE(child->parent(), window);
            children << child->object()->objectName();
        }
        for (const char *control : {"_MapList", "Panel1", "Panel2"})
            QVERIFY2(children.contains(QLatin1String(control)), control);
    }

    void theMapListIsMultiSelectableAndTellsItsSelection() {
        Open({{"a.map", "r1"}, {"b.map", "r2"}, {"c.map", "r3"}});
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        TFileListBox *list = form_->_MapList;
        QAccessibleInterface *accessible = Accessible(list);
        QVERIFY(accessible->state().multiSelectable);
        QCOMPARE(accessible->childCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QAccessibleInterface *entry = accessible->child(row);
            QCOMPARE(entry->role(), QAccessible::ListItem);
            QCOMPARE(entry->parent(), accessible);
            QCOMPARE(accessible->indexOfChild(entry), row);
            QCOMPARE(entry->text(QAccessible::Name), ShownEntries(*form_).at(row));
            QVERIFY(entry->state().selectable);
            QVERIFY(!entry->state().invisible);
        }

        // Selected with the mouse: the list and its entries say which.
        const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                              list->visualRect(list->model()->index(row, 0)).center());
        };
        clickRow(0, {});
        clickRow(2, Qt::ControlModifier);
        QAccessibleTableInterface *table = accessible->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->selectedRows(), QList<int>({0, 2}));
        QCOMPARE(table->selectedCellCount(), 2);
        QCOMPARE(table->selectedCells().front()->text(QAccessible::Name),
                 QStringLiteral("a.map \\ r1"));
        QVERIFY(accessible->child(0)->state().selected);
        QVERIFY(!accessible->child(1)->state().selected);
        QVERIFY(accessible->child(2)->state().selected);
        QVERIFY(accessible->child(2)->state().focused);
        QCOMPARE(accessible->focusChild(), accessible->child(2));

        // Assistive technology can select and unselect entries too.
        QVERIFY(table->selectRow(1));
        QVERIFY(table->unselectRow(0));
        QCOMPARE(table->selectedRows(), QList<int>({1, 2}));
        QCOMPARE(list->selectionModel()->selectedRows().size(), 2);

        // A refill makes the entries' items go: none of them stands for a row of the new list.
        const QAccessible::Id first = QAccessible::uniqueId(accessible->child(0));
        MakeMapFileNamed(cwd_, "0.map", "r0");
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        QCOMPARE(QAccessible::accessibleInterface(first), nullptr);
        QCOMPARE(accessible->childCount(), 4);
        QCOMPARE(accessible->child(0)->text(QAccessible::Name), QStringLiteral("0.map \\ r0"));
    }

    // A list of 100,000 entries: an entry is made when asked for, and only that one.
    void aLongListIsReadEntryByEntry() {
        Open({});
        TFileListBox *list = form_->_MapList;
        std::vector<std::string> names;
        for (int i = 0; i < 100000; ++i)
            names.push_back("sheet" + std::to_string(100000 + i) + ".map");
        list->Items().Assign(cwd_, std::move(names));
        QAccessibleInterface *accessible = Accessible(list);
        QCOMPARE(accessible->childCount(), 100000);
        QAccessibleInterface *last = accessible->child(99999);
        QCOMPARE(last->text(QAccessible::Name), QStringLiteral("sheet199999.map"));
        QVERIFY(last->state().invisible); // scrolled out of sight
        QCOMPARE(accessible->indexOfChild(last), 99999);
        // Items are numbered as they are made: an entry asked for later was made later.
        const QAccessible::Id lastId = QAccessible::uniqueId(last);
        QVERIFY(QAccessible::uniqueId(accessible->child(5)) > lastId);
    }

    void theTreeSaysEachLinesLevelAndState_data() {
        QTest::addColumn<QStringList>("subdirectories");
        QTest::addColumn<QString>("entered"); // "" for the working directory
        QTest::newRow("one subdirectory, closed") << QStringList{"sub"} << "";
        QTest::newRow("two subdirectories") << QStringList{"beta", "alpha"} << "";
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("entered the only subdirectory") << QStringList{"sub"} << "sub";
    }

    // Every line a child of the tree in the order drawn, with its own name, its level and
    // whether it is drawn open; the current line is the selection and, with the focus in the
    // tree, the focused child.
    void theTreeSaysEachLinesLevelAndState() {
        QFETCH(QStringList, subdirectories);
        QFETCH(QString, entered);
        std::vector<std::string> names;
        for (const QString &name : subdirectories)
            names.push_back(name.toStdString());
        for (const std::string &name : names)
            QVERIFY(mkdir((cwd_ + "/" + name).c_str(), 0755) == 0);
        Open({});
        TDirectoryListBox *tree = form_->_DirList;
        const std::string directory = entered.isEmpty() ? cwd_ : cwd_ + "/" + entered.toStdString();
        QVERIFY(EnterWithKeyboard(*form_, directory));
        QAccessibleInterface *accessible = Accessible(tree);
        QCOMPARE(HeardLines(accessible), DrawnLines(*tree));
        for (int line = 0; line < tree->LineCount(); ++line)
            QCOMPARE(tree->LineOpen(line), tree->LinePath(line).size() <= directory.size());

        const int current = LineOf(*tree, directory);
        QAccessibleTableInterface *table = accessible->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->selectedRows(), QList<int>{current});
        QVERIFY(tree->hasFocus());
        QCOMPARE(accessible->focusChild(), accessible->child(current));
        QVERIFY(accessible->child(current)->state().focused);
        QVERIFY(accessible->child(current)->state().selected);
    }

    // The Open action of a line enters its directory, as Enter does; the list follows.
    void aTreeLineOpensByItsAction() {
        MakeMapFileNamed(cwd_, "top.map", "r");
        QVERIFY(mkdir((cwd_ + "/sub").c_str(), 0755) == 0);
        MakeMapFileNamed(cwd_ + "/sub", "inner.map", "r");
        Open({});
        TDirectoryListBox *tree = form_->_DirList;
        const int sub = LineOf(*tree, cwd_ + "/sub");
        QAccessibleActionInterface *action = AccessibleRow(tree, sub)->actionInterface();
        QVERIFY(action);
        QCOMPARE(action->actionNames(), QStringList{QStringLiteral("Open")});
        action->doAction(QStringLiteral("Open"));
        QCOMPARE(tree->Directory(), cwd_); // from the event loop, not inside the call
        QVERIFY(SettleEvents());
        QCOMPARE(tree->Directory(), cwd_ + "/sub");
        QCOMPARE(ShownEntries(*form_), QStringList{QStringLiteral("inner.map \\ r")});
        QVERIFY(tree->LineOpen(LineOf(*tree, cwd_ + "/sub")));
    }

    // An entry that the button would write says so; the others say nothing more.
    void anEntryTheButtonWouldWriteSaysItMatches() {
        Open({{"a.map", "topo"}, {"b.map", "old_v2"}, {"c.map", "old_v1"}});
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        TypeInto(form_->_rsc, QStringLiteral("old_v"));
        QVERIFY(SettleEvents());
        QAccessibleInterface *list = Accessible(form_->_MapList);
        QStringList heard;
        for (int row = 0; row < list->childCount(); ++row)
            heard << list->child(row)->text(QAccessible::Name) + " / " +
                         list->child(row)->text(QAccessible::Description);
        QCOMPARE(heard, QStringList({"a.map \\ topo / ", "b.map \\ old_v2 / matches",
                                     "c.map \\ old_v1 / matches"}));
        TypeInto(form_->_rsc, QStringLiteral("topo"));
        QVERIFY(SettleEvents());
        QCOMPARE(list->child(0)->text(QAccessible::Description), QStringLiteral("matches"));
        QCOMPARE(list->child(1)->text(QAccessible::Description), QString());
    }

    // The status line is a status bar named by what it shows; its bar is named and busy
    // while a pass shows its progress.
    void theStatusLineIsAStatusBar() {
        Open({{"a.map", "topo"}});
        TStatusLine *status = form_->_Status;
        QAccessibleInterface *accessible = Accessible(status);
        QCOMPARE(accessible->role(), QAccessible::StatusBar);
        QCOMPARE(accessible->text(QAccessible::Name), status->Text());
        QAccessibleInterface *bar = Accessible(status->Bar());
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Progress"));
        QCOMPARE(bar->parent(), accessible);
        QVERIFY(!bar->state().busy);
        status->ShowProgress(QStringLiteral("Reading 1 of 4"), 1, 4);
        QVERIFY(bar->state().busy);
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 250);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Reading 1 of 4"));
        status->ShowOutcome(QStringLiteral("4 files read"));
        QVERIFY(!bar->state().busy);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("4 files read"));
    }

    // Each change is announced once: a message once the line has stayed on it a moment, an
    // outcome at once and every time, progress at most every few seconds.
    void theStatusLineAnnouncesEachChangeOnce() {
        Open({{"a.map", "topo"}, {"b.map", "topo"}, {"c.map", "other"}});
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        QTest::qWait(TStatusLine::kQuietPauseMs + 200);
        TStatusLine *status = form_->_Status;
        QSignalSpy spoken(status, &TStatusLine::Announced);
        const auto announced = [&] {
            QStringList texts;
            for (const QList<QVariant> &arguments : spoken)
                texts << arguments.at(0).toString();
            return texts;
        };

        // Typed faster than the pause, the counts change: only the one it comes to is said.
        form_->_rsc->setFocus();
        for (const char *typed : {"x", "o", "t", "topo"}) { // 0, 1, 2, 2 match
            TypeInto(form_->_rsc, QString::fromLatin1(typed));
            QVERIFY(SettleEvents());
            QTest::qWait(TStatusLine::kQuietPauseMs / 4);
        }
        QCOMPARE(announced(), QStringList());
        QTRY_COMPARE(announced(), QStringList{QStringLiteral("2 of 3 files match")});
        // Back on what was said: nothing more.
        TypeInto(form_->_rsc, QStringLiteral("topox"));
        QVERIFY(SettleEvents());
        TypeInto(form_->_rsc, QStringLiteral("topo"));
        QVERIFY(SettleEvents());
        QTest::qWait(TStatusLine::kQuietPauseMs + 200);
        QCOMPARE(spoken.size(), 1);

        // A pass's outcome at once, the count before it never.
        spoken.clear();
        QVERIFY(PressReplace(*form_, QStringLiteral("topo"), QStringLiteral("topo")));
        const QString renamed = QStringLiteral("2 files renamed. Ctrl+Z takes it back");
        QCOMPARE(announced(), QStringList{renamed});
        QVERIFY(PressReplace(*form_, QStringLiteral("topo"), QStringLiteral("topo")));
        QCOMPARE(announced(), QStringList({renamed, renamed}));
        QTest::qWait(TStatusLine::kQuietPauseMs + 200);
        QCOMPARE(spoken.size(), 2);

        // Progress: not when it first shows, then once the interval has passed.
        spoken.clear();
        status->ShowProgress(QStringLiteral("Reading 1 of 3"), 1, 3);
        status->ShowProgress(QStringLiteral("Reading 2 of 3"), 2, 3);
        QCOMPARE(announced(), QStringList());
        QTest::qWait(TStatusLine::kProgressIntervalMs + 50);
        status->ShowProgress(QStringLiteral("Reading 3 of 3"), 3, 3);
        status->ShowProgress(QStringLiteral("Reading 3 of 3"), 3, 3);
        QCOMPARE(announced(), QStringList{QStringLiteral("Reading 3 of 3")});
    }

    // The drive box gives the drive it shows as its value and as its text.
    void theDriveBoxGivesTheDriveShown() {
        Open({});
        QAccessibleInterface *drive = Accessible(form_->_Drive);
        const QString shown = form_->_Drive->currentText();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(drive->text(QAccessible::Name), QStringLiteral("Drive"));
        QCOMPARE(drive->text(QAccessible::Value), shown);
        QAccessibleTextInterface *text = drive->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), shown.size());
        QCOMPARE(text->text(0, text->characterCount()), shown);
    }

    void everyControlShowsItHasTheFocus_data() {
        QTest::addColumn<QString>("control");
        for (const char *control : {"_MapList", "_Drive", "_DirList", "_newRsc", "_rsc", "Replace"})
            QTest::newRow(control) << control;
    }

    // Drawn with the focus and without it, every control that takes the focus looks
    // different, the views too, whose current row is the selected one.
    void everyControlShowsItHasTheFocus() {
        QFETCH(QString, control);
        Open({{"a.map", "topo"}}, {"sub"});
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        form_->_MapList->setCurrentIndex(form_->_MapList->model()->index(0, 0));
        form_->_MapList->selectionModel()->select(form_->_MapList->currentIndex(),
                                                   QItemSelectionModel::ClearAndSelect);
        auto *widget = form_->findChild<QWidget *>(control);
        QWidget *other = control == QStringLiteral("_MapList") ? static_cast<QWidget *>(form_->Replace)
                                                               : form_->_MapList;
        other->setFocus();
        QTRY_VERIFY(!widget->hasFocus());
        // Of a view, what shows outside its current row, which a highlight already marks.
        const auto drawn = [widget] {
            QImage image = widget->grab().toImage();
            if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
                QPainter painter(&image);
                const QRect row = view->visualRect(view->currentIndex());
                painter.fillRect(QRect(view->viewport()->mapTo(widget, row.topLeft()), row.size()),
                                 Qt::black);
            }
            return image;
        };
        const QImage without = drawn();
        // By the keyboard, as the user moves: styles draw some focus only then.
        for (int tab = 0; tab < 6 && !widget->hasFocus(); ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(widget->hasFocus());
        QTRY_VERIFY(drawn() != without);
    }

    void enterOnTheFocusedButtonPressesIt_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << 1;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << 1;
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false << 1;
        QTest::newRow("Enter held down, repeating")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << 0;
        QTest::newRow("Ctrl+Enter")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 0;
    }

    // Through the real window: the key runs the rename once, from the event loop.
    void enterOnTheFocusedButtonPressesIt() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(int, clicks);
        Open({{"a.map", "old"}});
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        TypeInto(form_->_rsc, QStringLiteral("old"));
        TypeInto(form_->_newRsc, QStringLiteral("new"));
        TButton *button = form_->Replace;
        int runs = 0;
        const auto rename = button->OnClick;
        button->OnClick = [&] {
            ++runs;
            rename();
        };
        button->setFocus();
        QSignalSpy clicked(button, &QPushButton::clicked);

        const auto send = [&](QEvent::Type type) {
            QKeyEvent event(type, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ")
                                                                       : QStringLiteral("\r"),
                            autoRepeat);
            QApplication::sendEvent(button, &event);
        };
        send(QEvent::KeyPress);
        send(QEvent::KeyRelease);
        QCOMPARE(clicked.count(), clicks);
        QCOMPARE(runs, 0); // not inside the key's own handling
        QVERIFY(SettleEvents());
        QCOMPARE(runs, clicks);
        QCOMPARE(ShownEntries(*form_),
                 QStringList({clicks ? QStringLiteral("a.map \\ new") : QStringLiteral("a.map \\ old")}));
        QCOMPARE(QApplication::focusWidget(), button);
    }

    void aRowCutShortShowsItsWholeTextAsItsTooltip_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("cut");
        QTest::newRow("an entry cut short") << "_MapList" << true;
        QTest::newRow("an entry that fits") << "_MapList" << false;
        QTest::newRow("a line cut short") << "_DirList" << true;
        QTest::newRow("a line that fits") << "_DirList" << false;
    }

    void aRowCutShortShowsItsWholeTextAsItsTooltip() {
        QFETCH(QString, control);
        QFETCH(bool, cut);
        const std::string longName(120, 'w');
        Open({{"s.map", "r"}, {(longName + ".map").c_str(), "long_rsc"}}, {"d", longName.c_str()});
        QVERIFY(EnterWithKeyboard(*form_, cwd_));
        QTRY_VERIFY(!QToolTip::isVisible());

        auto *view = form_->findChild<QAbstractItemView *>(control);
        const QString wanted = control == QStringLiteral("_MapList")
                                   ? QString::fromStdString(cut ? longName + ".map \\ long_rsc"
                                                                 : "s.map \\ r")
                                   : QString::fromStdString(cut ? longName : "d");
        int row = 0;
        while (view->model()->index(row, 0).data().toString() != wanted)
            ++row;
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).topLeft() + QPoint(30, 3);
        QHelpEvent event(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        if (cut) {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), wanted);
        } else {
            QTest::qWait(50);
            QVERIFY(!QToolTip::isVisible());
        }
        QToolTip::hideText();
    }

    void aWindowMovesOntoTheAreaAsLittleAsNeeded_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("place");
        const QRect screen(0, 0, 640, 512);
        QTest::newRow("fits: stays") << QRect(203, 110, 414, 471) << QRect(0, 0, 1280, 1024)
                                     << QPoint(203, 110);
        QTest::newRow("fits exactly") << QRect(226, 41, 414, 471) << screen << QPoint(226, 41);
        QTest::newRow("below the bottom edge: up")
            << QRect(203, 110, 414, 471) << screen << QPoint(203, 41);
        QTest::newRow("past the right edge: left")
            << QRect(300, 10, 414, 471) << screen << QPoint(226, 10);
        QTest::newRow("past both: up and left")
            << QRect(600, 400, 414, 471) << screen << QPoint(226, 41);
        QTest::newRow("above and left of the area: down and right")
            << QRect(-50, -20, 414, 471) << QRect(0, 30, 640, 600) << QPoint(0, 30);
        QTest::newRow("a second screen to the right")
            << QRect(1200, 110, 414, 471) << QRect(1280, 0, 1024, 768) << QPoint(1280, 110);
        QTest::newRow("taller than the area: its top at the area's top")
            << QRect(203, 110, 414, 471) << QRect(0, 24, 800, 400) << QPoint(203, 24);
    }

    void aWindowMovesOntoTheAreaAsLittleAsNeeded() {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QTEST(PlacedWithin(frame, area), "place");
    }

    // Run as it is, on a screen that holds the designed place, and again on a screen of
    // 1280 x 1024 at scale factor 2 (tst_accessibility_smallscreen), which does not.
    void theWindowOpensWhollyOnTheScreen() {
        Open({});
        const QRect area = form_->screen()->availableGeometry();
        QTRY_VERIFY(area.contains(form_->frameGeometry()));
        const QRect frame = form_->frameGeometry();
        QCOMPARE(form_->size(), QSize(406, 444));
        const QRect designed(QPoint(203, 110), frame.size());
        if (area.contains(designed)) {
            QCOMPARE(form_->pos(), QPoint(203, 110));
        } else {
            // Moved up just far enough for the frame's bottom edge to meet the area's.
            QCOMPARE(form_->pos(), QPoint(203, area.bottom() + 1 - frame.height()));
        }
        qInfo("screen %dx%d, window frame at %d,%d", area.width(), area.height(), frame.x(),
              frame.y());
    }
};

MAPRSC_GUI_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

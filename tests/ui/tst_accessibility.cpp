// The window as assistive technology, the keyboard and the screen meet it: what Qt's
// accessibility interfaces report of each control, Enter on the button, tooltips for rows
// drawn cut short, and where the window opens on a screen too small for its designed place.

#include "GuiTest.h"

#include "TestFiles.h"
#include "platform/qt/Accessibility.h"
#include "platform/Search.h"

#include <QAccessible>
#include <QHelpEvent>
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

// How deep an item of a tree sits: 1 for the tree's own children.
int LevelOf(QAccessibleInterface *item) {
    int level = 0;
    for (QAccessibleInterface *up = item; up && up->role() == QAccessible::TreeItem;
         up = up->parent())
        ++level;
    return level;
}

// The lines of the accessible tree below node, depth first, as "name@level".
void WalkTree(QAccessibleInterface *node, int level, QStringList &seen) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        QVERIFY(child);
        QCOMPARE(child->parent(), node);
        QCOMPARE(node->indexOfChild(child), i);
        QCOMPARE(child->role(), QAccessible::TreeItem);
        seen << child->text(QAccessible::Name) + QLatin1Char('@') + QString::number(level);
        WalkTree(child, level + 1, seen);
    }
}

// The lines of the control as it draws them, as "name@level" with level 1 for the root.
QStringList DrawnLines(const TDirectoryListBox &tree) {
    QStringList lines;
    for (int line = 0; line < tree.LineCount(); ++line) {
        lines << tree.model()->index(line, 0).data().toString() + QLatin1Char('@') +
                     QString::number(tree.LineDepth(line) + 1);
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

    // The tree as assistive technology sees it: each line nested in the line above it, as
    // deep as it is drawn indented, with the path open and the subdirectories closed. It
    // follows the tree as the user moves through it.
    void theTreeNestsItsLinesByTheirDepth() {
        Open({{"a.map", "topo"}}, {"beta", "alpha"});
        TDirectoryListBox *tree = form_->_DirList;
        QAccessibleInterface *accessible = Accessible(tree);
        QCOMPARE(accessible->childCount(), 1);
        QCOMPARE(accessible->child(0)->text(QAccessible::Name), QStringLiteral("/"));

        const auto check = [&] {
            QStringList seen;
            WalkTree(accessible, 1, seen);
            QCOMPARE(seen, DrawnLines(*tree));
            const int current = LineOf(*tree, tree->Directory());
            for (int line = 0; line < tree->LineCount(); ++line) {
                const QAccessible::State state = AccessibleRow(tree, line)->state();
                QVERIFY(state.expandable);
                QCOMPARE(state.expanded, line <= current);
                QCOMPARE(state.collapsed, line > current);
            }
        };
        check();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(DrawnLines(*tree).last().startsWith(QStringLiteral("beta@")));

        QVERIFY(EnterWithKeyboard(*form_, cwd_ + "/alpha"));
        check();
        if (QTest::currentTestFailed())
            return;
        const int alpha = LineOf(*tree, cwd_ + "/alpha");
        QCOMPARE(alpha, tree->LineCount() - 1);
        QAccessibleInterface *line = AccessibleRow(tree, alpha);
        QCOMPARE(line->childCount(), 0);
        QCOMPARE(LevelOf(line), tree->LineDepth(alpha) + 1);
        QVERIFY(tree->hasFocus());
        QVERIFY(line->state().focused && line->state().selected);
        QCOMPARE(accessible->focusChild(), line);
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

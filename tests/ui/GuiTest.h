#pragma once

// What the window tests share: the application object that the program itself runs (so the
// real error box comes up), a watch that records and closes that box, and a way to let the
// queued handlers of the controls run.

#include "platform/qt/Application.h"
#include "ui/uMainUnit.h"

#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

// A fresh temporary directory, made the process's working directory while it lives, which
// the window opens at; "/" is the working directory again afterwards, so the directory can go.
// Path() is empty when it could not be made or entered.
class TTemporaryWorkingDirectory {
public:
    TTemporaryWorkingDirectory();
    ~TTemporaryWorkingDirectory();
    TTemporaryWorkingDirectory(const TTemporaryWorkingDirectory &) = delete;
    TTemporaryWorkingDirectory &operator=(const TTemporaryWorkingDirectory &) = delete;

    const std::string &Path() const { return path_; }

private:
    QTemporaryDir dir_;
    std::string path_;
};

// Records every message box that comes up while it lives, then presses its OK button, so a
// test can trigger a failure through the real controls without blocking on the box.
class TErrorBoxWatch {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
    };

    TErrorBoxWatch();

    const std::vector<Box> &Boxes() const { return boxes_; }
    std::size_t Count() const { return boxes_.size(); }

private:
    QTimer timer_;
    std::vector<Box> boxes_;
};

// Lets every event posted so far run, and any box they bring up be dealt with. Gives false
// when that did not happen in time.
bool SettleEvents();

// Types text into widget as key presses, one character at a time. Unlike QTest::keyClicks it
// takes any character, as a keyboard layout would give it.
void TypeText(QWidget *widget, const QString &text);

// The rows that the window's map list shows.
QStringList ShownEntries(const TForm1 &form);

// The tree's line that shows path, or -1.
int LineOf(const TDirectoryListBox &tree, const std::string &path);

// Enters path the way a user does: its line in the tree, then Enter, then lets the queued
// handlers run. False when the tree has no such line or the events did not settle in time.
bool EnterWithKeyboard(TForm1 &form, const std::string &path);

// Replaces what edit holds by typing text into it.
void TypeInto(TEdit *edit, const QString &text);

// Types both names into their boxes and clicks the button, then lets the handlers run.
bool PressReplace(TForm1 &form, const QString &oldName, const QString &newName);

// The top-level widgets that are shown, apart from the given ones.
int StrayWindowCount(std::initializer_list<const QWidget *> expected = {});

// main() of a window test: the program's own application object and 96 DPI geometry.
#define MAPRSC_GUI_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char **argv) {                                                              \
        TApplication application(argc, argv);                                                      \
        application.setAttribute(Qt::AA_Use96Dpi, true);                                           \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

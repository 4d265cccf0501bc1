#pragma once

// The application object. It runs the message loop and is the one default handler: an
// exception that leaves an event handler is caught here and its message shown in a modal
// error box, after which the window goes on working.

#include <QApplication>

#include <functional>
#include <memory>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Creates the main window, shows it and runs the message loop until it is closed. A
    // failure while creating the window is shown in the error box and ends the program.
    int Run(const std::function<std::unique_ptr<QWidget>()> &createMainForm);

    // The error box: the message, the error icon, one OK button, the application's title.
    static void ShowError(const QString &message);

    // Calls call from the event loop, for context, once no error box is up: a box shown
    // meanwhile is dismissed first. Nothing is called once context has gone.
    static void AfterErrorBoxes(QObject *context, std::function<void()> call);
};

#include "Application.h"

#include "Accessibility.h"
#include "Controls.h"
#include "ShownText.h"
#include "platform/Application.h"

#include <QIcon>
#include <QMessageBox>
#include <QPointer>

#include <exception>
#include <utility>
#include <vector>

namespace {

const QString kTitle = QStringLiteral("maprsc");

// Error boxes up now: one, or more where a box's own event loop ran a handler that failed.
int errorBoxesUp = 0;

struct TWaitingCall {
    QPointer<QObject> context;
    std::function<void()> call;
};
// What came due while a box was up, in the order it came.
std::vector<TWaitingCall> afterErrorBoxes;

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv) {
    // Only the name: a display name set as well would be appended to the window's caption
    // on X11 and Wayland, which must read "Form1" alone.
    setApplicationName(kTitle);
    InstallControlAccessibility();
    // Ties the window to data/io.github.maprsc.desktop: Wayland's app id is this name, and
    // on X11 the window's class is the application name, which the entry's StartupWMClass
    // repeats.
    setDesktopFileName(QStringLiteral("io.github.maprsc"));
}

bool TApplication::notify(QObject *receiver, QEvent *event) {
    QString message;
    try {
        // Our handlers run as queued calls to plain objects (TEventTarget). QtCore alone
        // delivers those, so an exception leaves no widget code half-done on its way here.
        if (event->type() == QEvent::MetaCall && !receiver->isWidgetType())
            return QCoreApplication::notify(receiver, event);
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        message = ShownMessage(error);
    } catch (...) {
        message = QStringLiteral("An unknown error occurred.");
    }
    // Shown outside the catch block: the box runs an event loop of its own.
    ShowError(message);
    return true;
}

int TApplication::Run(const std::function<std::unique_ptr<QWidget>()> &createMainForm) {
    std::unique_ptr<QWidget> mainForm;
    QString message;
    try {
        mainForm = createMainForm();
    } catch (const std::exception &error) {
        message = ShownMessage(error);
    }
    if (!mainForm) {
        ShowError(message);
        return 1;
    }
    mainForm->show();
    return exec();
}

void TApplication::ShowError(const QString &message) {
    QMessageBox box(QMessageBox::Critical, kTitle, message, QMessageBox::Ok,
                    QApplication::activeWindow());
    ++errorBoxesUp;
    box.exec();
    if (--errorBoxesUp > 0)
        return;
    for (TWaitingCall &waiting : std::exchange(afterErrorBoxes, {}))
        if (waiting.context)
            AfterErrorBoxes(waiting.context, std::move(waiting.call));
}

void TApplication::AfterErrorBoxes(QObject *context, std::function<void()> call) {
    QMetaObject::invokeMethod(
        context,
        [context = QPointer<QObject>(context), call = std::move(call)]() mutable {
            if (errorBoxesUp > 0)
                afterErrorBoxes.push_back(TWaitingCall{context, std::move(call)});
            else
                call();
        },
        Qt::QueuedConnection);
}

int RunApplication(int argc, char **argv,
                   const std::function<std::unique_ptr<TForm>()> &createMainForm) {
    TApplication application(argc, argv);
    // The executable carries these images as resources.
    QIcon icon;
    icon.addFile(QStringLiteral(":/maprsc-64.png"));
    icon.addFile(QStringLiteral(":/maprsc-256.png"));
    application.setWindowIcon(icon);
    return application.Run([&] { return std::unique_ptr<QWidget>(createMainForm()); });
}

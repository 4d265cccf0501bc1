// Makes the README's picture of the window: opens the real window at the working directory,
// enters it through the tree as a user would (so the Rsc names show), types two names, and
// saves what the window shows to the file named on the command line.

#include "platform/qt/Application.h"
#include "ui/uMainUnit.h"

#include <QTest>
#include <QTimer>

int main(int argc, char **argv) {
    TApplication application(argc, argv);
    if (argc != 2)
        return 2;
    const QString output = QString::fromLocal8Bit(argv[1]);
    TForm1 form;
    form.show();
    QTimer::singleShot(300, &form, [&] {
        form._DirList->setFocus();
        QTest::keyClick(form._DirList, Qt::Key_Return);
        QTimer::singleShot(300, &form, [&] {
            form._rsc->setText(QStringLiteral("topo100"));
            form._newRsc->setText(QStringLiteral("topo50"));
            form._MapList->setFocus();
            QTimer::singleShot(300, &form, [&] {
                application.exit(form.grab().save(output) ? 0 : 1);
            });
        });
    });
    return application.exec();
}

#include "platform/qt/Application.h"
#include "uMainUnit.h"

#include <QIcon>

int main(int argc, char **argv) {
    TApplication application(argc, argv);
    QIcon icon;
    icon.addFile(QStringLiteral(":/maprsc-64.png"));
    icon.addFile(QStringLiteral(":/maprsc-256.png"));
    application.setWindowIcon(icon);
    return application.Run([] { return std::make_unique<TForm1>(); });
}

// Lorimel viewer: the window does everything; this only starts it.
#include "app/dialogs.h"
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lorimel");
    Q_INIT_RESOURCE(lorimel);

    lorimel::QtDialogs dialogs;
    lorimel::StartOptions options;
    options.arguments = QApplication::arguments().mid(1);
    lorimel::TLorimelMainForm window(dialogs, options);
    window.show();
    return app.exec();
}

// The classic minimal Qt Widgets program, a "Hello world!" button (text, so that drawing its
// first frame loads the fonts as every real window does), at the main window's size; prints
// the monotonic times of its first paint event and first frame and ends there.
#include "first_paint.h"

#include <QApplication>
#include <QPushButton>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QPushButton window(QStringLiteral("Hello world!"));
    window.resize(637, 344);
    FirstPaint probe;
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}

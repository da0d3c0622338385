// The classic minimal Qt Widgets program, a "Hello world!" button (text, so that it loads the
// fonts as every real window does), at the main window's size; prints the monotonic time at
// its first paint and ends there.
#include "bench_clock.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            std::printf("%.6f\n", MonotonicSeconds());
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QPushButton window(QStringLiteral("Hello world!"));
    window.resize(637, 344);
    FirstPaint probe;
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}

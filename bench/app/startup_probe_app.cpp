// The program as the user starts it; prints the monotonic time at the main window's first
// paint and ends there.
#include "bench_clock.h"
#include "program.h"
#include "u_main.h"

#include <QEvent>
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
    FirstPaint* probe = nullptr;
    return RunProgram(argc, argv, [&](TfmMain& window) {
        probe = new FirstPaint;
        probe->setParent(&window);
        window.installEventFilter(probe);
    });
}

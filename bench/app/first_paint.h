#pragma once

#include "bench_clock.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <cstdio>
#include <cstdlib>

// Watches a window and prints two monotonic times for the start-up driver: when its first
// paint event arrives, and when that first frame has been drawn, children and text included
// (from a call queued at the paint event, which runs once the painting is done). The program
// ends there, so that nothing after the window is shown is timed.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintEvent_ == 0) {
            paintEvent_ = MonotonicSeconds();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::printf("%.6f %.6f\n", paintEvent_, MonotonicSeconds());
                    std::fflush(stdout);
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    double paintEvent_ = 0;
};

#pragma once

#include "bench_clock.h"

#include <QEvent>
#include <QObject>
#include <cstdio>
#include <cstdlib>

// Watches a window: at its first paint, prints the monotonic time for the start-up driver and
// ends the program there, so that nothing after the window is shown is timed.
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

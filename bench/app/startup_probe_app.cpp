// The program as the user starts it; prints the monotonic times of the main window's first
// paint event and first frame and ends there.
#include "app/program/program.h"
#include "app/scan/u_main.h"
#include "first_paint.h"

int main(int argc, char* argv[]) {
    return RunProgram(argc, argv, [](TfmMain& window) {
        auto* probe = new FirstPaint;
        probe->setParent(&window);
        window.installEventFilter(probe);
    });
}

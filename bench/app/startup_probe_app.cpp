// The program as the user starts it; prints the monotonic times of the main window's first
// paint event and first frame and ends there.
#include "first_paint.h"
#include "program.h"
#include "u_main.h"

int main(int argc, char* argv[]) {
    return RunProgram(argc, argv, [](TfmMain& window) {
        auto* probe = new FirstPaint;
        probe->setParent(&window);
        window.installEventFilter(probe);
    });
}

#pragma once

#include <functional>

class TfmMain;

// The program: the application object with its error box, the boxes, the settings store, the
// windows in their start-up order and the event loop. shown runs once the main window has
// been shown (the start-up benchmark times the program with it); the program never uses it.
int RunProgram(int argc, char* argv[], const std::function<void(TfmMain&)>& shown = {});

// The process entry: runs the start-up routine, shows MainWindow, runs the message loop until the
// window is closed, and ends the process with exit code 0. When the window cannot be made (no
// display, a picture that does not decode) it says why on stderr and ends with exit code 1.
#include <cstdio>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/startup.h"
#include "platform/window.h"

int main() {
  app::RunStartupRoutine();
  platform::UINT exit_code = 0;
  {
    std::string error;
    std::unique_ptr<platform::Window> window = app::LoadMainWindow(app::MainWindowLayout(), &error);
    if (window) {
      platform::RunMessageLoop();
    } else {
      std::fprintf(stderr, "kestrovane: %s\n", error.c_str());
      exit_code = 1;
    }
  }
  platform::ExitProcess(exit_code);
}

// The start-up routine that the program entry runs before it shows MainWindow.
// Stateless; safe to call from any thread.
#pragma once

namespace app {

// Calls StartupRoutine and returns 0.
int RunStartupRoutine();

// The start-up routine: it has no effect.
void StartupRoutine();

}  // namespace app

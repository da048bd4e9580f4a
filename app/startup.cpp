/*
 * Defines the start-up call that main makes; RunStartupRoutine always returns 0.
 */
#include "app/startup.h"

namespace app {

int RunStartupRoutine() {
  StartupRoutine();
  return 0;
}

void StartupRoutine() {}

}  // namespace app

/*
 * Keeps one last-error code per thread, each starting at ERROR_SUCCESS.
 */
#include "platform/win_types.h"

namespace platform {
namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

}  // namespace platform

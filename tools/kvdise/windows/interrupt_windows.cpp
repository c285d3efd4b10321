// Ctrl-C, Ctrl-Break and the console's close as a request to finish, while a
// guard lives (the console's own handler ends the process otherwise).
#include <windows.h>

#include <atomic>

#include "interrupt.h"

namespace kvdise::cli {
namespace {

std::atomic<bool> g_interrupted{false};
int g_depth = 0;  // guards alive; the outermost one installs and removes

BOOL WINAPI OnConsoleEvent(DWORD) {
  g_interrupted = true;
  return TRUE;  // handled: the verb finishes on its own
}

}  // namespace

InterruptGuard::InterruptGuard() {
  if (g_depth++ > 0) return;
  g_interrupted = false;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
  if (--g_depth > 0) return;
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool Interrupted() { return g_interrupted; }

}  // namespace kvdise::cli

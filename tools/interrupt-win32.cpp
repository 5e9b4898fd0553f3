#include <windows.h>

#include <atomic>

#include "interrupt.h"

namespace tavir {
namespace {

std::atomic<bool> gInterrupted{false};

// Runs on a thread of its own. Closing the console or logging off ends the
// process once this returns, so only Ctrl-C and Ctrl-Break are taken.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  gInterrupted = true;
  return TRUE;
}

}  // namespace

void catchInterrupts() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool interrupted() { return gInterrupted; }

}  // namespace tavir

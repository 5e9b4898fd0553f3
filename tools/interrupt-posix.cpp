/*
 * SIGINT, SIGTERM and SIGHUP each only set a sig_atomic_t flag in their handler; ordinary code
 * later polls that flag through interrupted().
 */
#include <csignal>
#include <initializer_list>

#include "interrupt.h"

namespace tavir {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void onInterrupt(int) { gInterrupted = 1; }

}  // namespace

void catchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool interrupted() { return gInterrupted != 0; }

}  // namespace tavir

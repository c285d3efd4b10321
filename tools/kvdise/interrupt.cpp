#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace kvdise::cli {
namespace {

// Lock-free, so the handler may set it; atomic, since the signal may land on
// any thread (the capture's writer, the pump) while the main thread polls.
std::atomic<int> g_interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int) { g_interrupted.store(1, std::memory_order_relaxed); }

struct sigaction g_savedInt, g_savedTerm;
int g_depth = 0;  // guards alive; the outermost one installs and restores

}  // namespace

InterruptGuard::InterruptGuard() {
  if (g_depth++ > 0) return;
  g_interrupted.store(0, std::memory_order_relaxed);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_savedInt);
  sigaction(SIGTERM, &action, &g_savedTerm);
}

InterruptGuard::~InterruptGuard() {
  if (--g_depth > 0) return;
  sigaction(SIGINT, &g_savedInt, nullptr);
  sigaction(SIGTERM, &g_savedTerm, nullptr);
}

bool Interrupted() { return g_interrupted.load(std::memory_order_relaxed) != 0; }

}  // namespace kvdise::cli

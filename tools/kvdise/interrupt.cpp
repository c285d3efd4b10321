/*
 * Counts nested guards so that only the outermost swaps the SIGINT and SIGTERM handlers and puts
 * the saved ones back.
 */
#include "interrupt.h"

#include <csignal>

namespace kvdise::cli {
namespace {

// A type that a signal handler may write and normal code may read.
volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

struct sigaction g_savedInt, g_savedTerm;
int g_depth = 0;  // guards alive; the outermost one installs and restores

}  // namespace

InterruptGuard::InterruptGuard() {
  if (g_depth++ > 0) return;
  // Cleared only by the outermost guard, so a nested one cannot wipe out a pending request.
  g_interrupted = 0;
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

bool Interrupted() { return g_interrupted != 0; }

}  // namespace kvdise::cli

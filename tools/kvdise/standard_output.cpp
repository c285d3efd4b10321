#include "standard_output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command.h"

namespace kvdise::cli {
namespace {

std::atomic<int> g_firstError{0};  // errno of the first failed write; 0 none
std::FILE* g_unwatched = stdout;   // stdout before WatchStandardOutput replaced it

void Note(int error) {
  int none = 0;
  g_firstError.compare_exchange_strong(none, error != 0 ? error : EIO);
}

#if defined(__GLIBC__)
// stdio forgets why a write failed; this writer of the stream keeps it.
ssize_t WriteOut(void*, const char* bytes, size_t size) {
  size_t at = 0;
  while (at < size) {
    const ssize_t n = write(STDOUT_FILENO, bytes + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Note(n == 0 ? ENOSPC : errno);
      return at > 0 ? static_cast<ssize_t>(at) : -1;
    }
    at += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

#endif

}  // namespace

#if defined(__GLIBC__)
void WatchStandardOutput() {
  cookie_io_functions_t functions{};
  functions.write = WriteOut;
  std::FILE* watched = fopencookie(nullptr, "w", functions);
  if (watched == nullptr) return;  // stdout as it is: the last check still sees ferror
  // Whole lines reach a pipe together with what the rig's threads print.
  std::setvbuf(watched, nullptr, _IOLBF, 0);
  g_unwatched = stdout;
  stdout = watched;  // the C library lets a program replace its standard streams
}
#else
void WatchStandardOutput() {}  // stdio's error flag alone: the reason may be unknown
#endif

std::FILE* UnwatchedStandardOutput() { return g_unwatched; }

bool StandardOutputFailed() { return g_firstError != 0 || std::ferror(stdout) != 0; }

int FinishStandardOutput(int code) {
  if (std::fflush(stdout) != 0 && g_firstError == 0) Note(errno);
  if (!StandardOutputFailed()) return code;
  const int error = g_firstError != 0 ? g_firstError.load() : EIO;
  std::fprintf(stderr, "kvdise: write error: %s\n", std::strerror(error));
  return code == kExitOk ? kExitFailed : code;
}

}  // namespace kvdise::cli

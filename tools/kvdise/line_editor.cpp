/*
 * Drives libedit's callback interface from a poll loop that watches standard input and a pipe.
 * ReadTypedLine installs the SIGINT handler and the prompt, then feeds characters in until OnLine
 * marks the line done, a byte in the pipe reports Ctrl-C, or the input fails. Tab runs Complete
 * from inside that loop, which picks a word list for NextCandidate to walk. The callbacks take no
 * context argument, so they share globals with the loop, and only one call may run at a time.
 */
#include "line_editor.h"

// clang-format off
#include <cstdio>  // libedit's header needs FILE declared first
#include <editline/readline.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "standard_output.h"

namespace kvdise::cli {
namespace {

// Ctrl-C at the prompt wakes the wait through this pipe; the handler does
// nothing else, so libedit is never entered from a signal.
int g_wakeRead = -1, g_wakeWrite = -1;

void OnInterrupt(int) {
  const char byte = 1;
  // write may change errno, and the interrupted code may be about to test its own, as the poll
  // loop does for EINTR.
  const int saved = errno;
  (void)!write(g_wakeWrite, &byte, 1);
  errno = saved;
}

struct Typed {
  bool done = false;
  bool end = false;
  std::string text;
};

Typed g_typed;
// Borrowed from the caller, and set only while ReadTypedLine runs.
const Completions* g_completions = nullptr;
const std::vector<std::string>* g_candidates = nullptr;  // of the word being completed

// Null text means end of input; any other text is malloc'd and ours to free. Removing the handler
// here keeps libedit from prompting again before the loop sees `done`.
void OnLine(char* text) {
  g_typed.done = true;
  g_typed.end = text == nullptr;
  if (text != nullptr) {
    g_typed.text = text;
    std::free(text);
  }
  rl_callback_handler_remove();
}

// Called repeatedly for one word: state 0 restarts the walk, later calls resume after the last
// match, and null ends it. The caller frees each result, hence strdup.
char* NextCandidate(const char* text, int state) {
  static size_t next = 0;
  if (state == 0) next = 0;
  const size_t length = std::strlen(text);
  while (g_candidates != nullptr && next < g_candidates->size()) {
    const std::string& word = (*g_candidates)[next++];
    if (word.compare(0, length, text) == 0) return strdup(word.c_str());
  }
  return nullptr;
}

bool AnyStartsWith(const std::vector<std::string>& words, const char* text) {
  const size_t length = std::strlen(text);
  for (const std::string& word : words) {
    if (word.compare(0, length, text) == 0) return true;
  }
  return false;
}

// The first word is a verb; after it come the verb's options and
// subcommands, and where none fits, file names.
char** Complete(const char* text, int start, int) {
  if (g_completions == nullptr) return nullptr;
  if (start == 0) {
    g_candidates = &g_completions->firstWords;
  } else {
    // Only what precedes the word counts: for "a b c" with start 4 this is "a b ", so `first` is
    // "a".
    const std::string line(rl_line_buffer, static_cast<size_t>(start));
    const size_t from = line.find_first_not_of(" \t");
    const std::string first = line.substr(from, line.find_first_of(" \t", from) - from);
    const auto found = g_completions->laterWords.find(first);
    if (found == g_completions->laterWords.end()) return nullptr;
    g_candidates = &found->second;
    if (text[0] != '-' && !AnyStartsWith(*g_candidates, text)) return nullptr;
  }
  // Keeps libedit from falling back to file names, even when an option matches nothing.
  rl_attempted_completion_over = 1;
  return rl_completion_matches(text, NextCandidate);
}

bool SetUpOnce() {
  static bool ready = false;
  if (ready) return true;
  int wake[2];
  if (pipe(wake) != 0) return false;
  for (int fd : wake) fcntl(fd, F_SETFD, FD_CLOEXEC);
  // A full pipe must not block the handler; a dropped byte costs nothing, since those already
  // there wake the poll.
  fcntl(wake[1], F_SETFL, O_NONBLOCK);
  g_wakeRead = wake[0];
  g_wakeWrite = wake[1];
  rl_readline_name = "kvdise";  // for ~/.editrc
  rl_outstream = UnwatchedStandardOutput();
  rl_catch_signals = 0;  // Ctrl-C is ours
  rl_attempted_completion_function = Complete;
  ready = true;
  return true;
}

void DrainWakePipe() {
  char bytes[16];
  pollfd wake = {g_wakeRead, POLLIN, 0};
  while (poll(&wake, 1, 0) > 0 && read(g_wakeRead, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

LineRead ReadTypedLine(const std::string& prompt, const Completions& completions,
                       std::string* line) {
  if (!SetUpOnce()) return LineRead::End;
  g_completions = &completions;
  g_typed = Typed{};
  struct sigaction onInterrupt = {}, saved = {};
  onInterrupt.sa_handler = OnInterrupt;
  sigemptyset(&onInterrupt.sa_mask);
  sigaction(SIGINT, &onInterrupt, &saved);
  // A byte left by a Ctrl-C after the previous line was done would otherwise cancel this prompt.
  DrainWakePipe();
  std::fflush(stdout);  // what the last verb printed comes before the prompt
  rl_callback_handler_install(prompt.c_str(), OnLine);
  LineRead result = LineRead::Line;
  while (!g_typed.done) {
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wakeRead, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      // Ctrl-C itself can land here; the next poll then finds its byte in the pipe.
      if (errno == EINTR) continue;
      rl_callback_handler_remove();
      result = LineRead::End;
      break;
    }
    if (ready[1].revents != 0) {
      DrainWakePipe();
      rl_replace_line("", 0);
      rl_callback_handler_remove();
      std::fputs("^C\n", stdout);
      std::fflush(stdout);
      result = LineRead::Interrupted;
      break;
    }
    if ((ready[0].revents & POLLIN) != 0) {
      rl_callback_read_char();
    } else if (ready[0].revents != 0) {  // the terminal went away
      rl_callback_handler_remove();
      result = LineRead::End;
      break;
    }
  }
  sigaction(SIGINT, &saved, nullptr);
  g_completions = nullptr;
  if (result != LineRead::Line) return result;
  if (g_typed.end) return LineRead::End;
  *line = g_typed.text;
  if (line->find_first_not_of(" \t") != std::string::npos) add_history(line->c_str());
  return LineRead::Line;
}

}  // namespace kvdise::cli

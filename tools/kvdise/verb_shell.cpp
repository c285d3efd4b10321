// kvdise shell: the verbs at a prompt, or from a script on standard input,
// all on one rig: a tune still holds when the next line reads the signal.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

// Words separated by blanks; double or single quotes keep blanks in a word.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        word += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;  // a comment to the end of the line
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words->push_back(word);
  return quote == 0;
}

int RunShell(bool keepGoing) {
  // "shell --device N": the lines use that receiver until one picks another.
  if (DeviceChosen() && !OpenSelectedReceiver()) return kExitFailed;
  const bool prompt = isatty(STDIN_FILENO) != 0;
  // A script stops at its first failing line, as "sh -e" does; at a prompt the user carries on.
  const bool stopOnFailure = !prompt && !keepGoing;
  int last = kExitOk;
  std::string line;
  for (;;) {
    if (prompt) {
      std::printf("kvdise> ");
      std::fflush(stdout);
    }
    if (!std::getline(std::cin, line)) break;
    std::vector<std::string> words;
    if (!SplitWords(line, &words)) {
      last = UsageError("unbalanced quote in: " + line);
    } else if (words.empty()) {
      continue;
    } else if (words[0] == "exit" || words[0] == "quit") {
      break;
    } else {
      if (!prompt) std::printf("kvdise> %s\n", line.c_str());
      last = RunCommandLine(words, true);
    }
    if (last != kExitOk && stopOnFailure) break;
  }
  if (prompt) std::printf("\n");
  ReleaseReceiver();
  return last;
}

Action DefineShell(CLI::App& command) {
  auto keepGoing = std::make_shared<bool>(false);
  command.add_flag("--keep-going", *keepGoing, "a script carries on after a failing line");
  AddReceiverOptions(command);
  command.footer(
      "One verb with its options per line; 'exit' or end of input leaves. From a pipe or\n"
      "file the lines are echoed and the first failing line ends the script; the exit code\n"
      "is the last line's. Example:\n"
      "  printf 'tune --frequency 11720 --polarisation h\\nsignal\\n' | kvdise shell");
  return [keepGoing] { return RunShell(*keepGoing); };
}

const VerbRegistrar kShell({"shell", "several verbs on one rig: a prompt, or a script on stdin",
                            DefineShell});

}  // namespace
}  // namespace kvdise::cli

// kvdise shell: the verbs at a prompt, or from a script on standard input,
// all on one rig: a tune still holds when the next line reads the signal.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "line_editor.h"
#include "receivers.h"
#include "stdin_lines.h"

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

// What Tab completes: the verbs, and after one its options and subcommands,
// read off the verb's own definition.
Completions ShellCompletions() {
  Completions completions;
  completions.firstWords = {"exit", "help", "quit"};
  for (const Verb& verb : Verbs()) {
    if (std::string(verb.name) == "shell") continue;
    completions.firstWords.push_back(verb.name);
    CLI::App command;
    verb.define(command);
    std::vector<std::string>& later = completions.laterWords[verb.name];
    for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
      later.push_back(sub->get_name());
    }
    for (const CLI::Option* option : command.get_options()) {
      for (const std::string& name : option->get_lnames()) later.push_back("--" + name);
    }
    std::sort(later.begin(), later.end());
  }
  std::sort(completions.firstWords.begin(), completions.firstWords.end());
  return completions;
}

// "exit" or "quit" with an optional exit code; without one the last line's
// code stands. False, with a message, for anything else after the word.
bool ExitCode(const std::vector<std::string>& words, int* code) {
  if (words.size() == 1) return true;
  std::string number = words.size() == 2 ? words[1] : std::string();
  const std::string problem =
      words.size() == 2 ? Within(0, 255)(number) : std::string("one code at most");
  if (!problem.empty()) {
    UsageError(words[0] + " takes an exit code 0-255 (" + problem + ")");
    return false;
  }
  *code = std::stoi(number);
  return true;
}

int RunShell(bool keepGoing) {
  // "shell --device N": the lines use that receiver until one picks another.
  if (DeviceChosen() && !OpenSelectedReceiver()) return kExitFailed;
  const bool prompt = isatty(STDIN_FILENO) != 0;
  // A script stops at its first failing line, as "sh -e" does; at a prompt the user carries on.
  const bool stopOnFailure = !prompt && !keepGoing;
  const Completions completions = ShellCompletions();
  int last = kExitOk;
  for (;;) {
    std::string line;
    const LineRead read =
        prompt ? ReadTypedLine("kvdise> ", completions, &line) : ReadStdinLine(&line, false);
    if (read == LineRead::Interrupted) continue;  // Ctrl-C dropped the line: a new prompt
    if (read == LineRead::End) break;
    std::vector<std::string> words;
    if (!SplitWords(line, &words)) {
      last = UsageError("unbalanced quote in: " + line);
    } else if (words.empty()) {
      continue;
    } else if (words[0] == "exit" || words[0] == "quit") {
      if (!prompt) std::printf("kvdise> %s\n", line.c_str());
      if (ExitCode(words, &last)) break;
      last = kExitUsage;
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
      "One verb with its options per line; 'exit [CODE]', Ctrl-D or the end of input\n"
      "leaves. At a prompt lines can be edited and recalled (Up, Down), Tab completes a\n"
      "verb and Ctrl-C drops the line being typed. From a pipe or file the lines are\n"
      "echoed and the first failing line ends the script; the exit code is the last\n"
      "line's, or exit's CODE. Example:\n"
      "  printf 'tune --frequency 11720 --polarisation h\\nsignal\\n' | kvdise shell");
  return [keepGoing] { return RunShell(*keepGoing); };
}

const VerbRegistrar kShell({"shell", "several verbs on one rig: a prompt, or a script on stdin",
                            DefineShell});

}  // namespace
}  // namespace kvdise::cli

// kvdise ci: the CI module's menu dialogue in the terminal. The user picks
// items by number (0 goes back), acknowledges lists with Enter, types
// enquiry answers (an empty answer cancels), and leaves with q. --script
// "1,,2,1234,q" plays the same input without a terminal. Ctrl-C leaves the
// menu as q does, and the verb ends with the interrupted exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ci_menu_view.h"
#include "command.h"
#include "interrupt.h"
#include "kvdise/kvdise.h"
#include "receivers.h"
#include "stdin_lines.h"
#include "terminal_echo.h"

namespace kvdise::cli {
namespace {

// Where the user's lines come from: the script, or the terminal.
class UserInput {
 public:
  explicit UserInput(const std::string& script) : scripted_(!script.empty()) {
    std::stringstream entries(script);
    std::string entry;
    while (std::getline(entries, entry, ',')) script_.push_back(entry);
  }

  // Nothing at the end of the script or of the input, or on Ctrl-C.
  std::optional<std::string> Line(const char* prompt, bool hidden) {
    std::printf("%s", prompt);
    if (scripted_) {
      if (next_ >= script_.size()) return std::nullopt;
      const std::string& line = script_[next_++];
      std::printf("%s\n", hidden ? std::string(line.size(), '*').c_str() : line.c_str());
      return line;
    }
    std::fflush(stdout);
    std::optional<EchoOff> silent;
    if (hidden) silent.emplace();
    std::string line;
    const LineRead read = ReadStdinLine(&line, true);
    if ((silent && silent->active()) || read == LineRead::Interrupted) std::printf("\n");
    if (read != LineRead::Line) return std::nullopt;
    return line;
  }

 private:
  bool scripted_;
  std::vector<std::string> script_;
  size_t next_ = 0;
};

// What the user's line asks for: leave, or answer (or only fetch) the object.
enum class Step { Leave, Answer, FetchOnly };

Step ReadReaction(UserInput& input, KvCIMenu& menu, uint32_t kind) {
  for (;;) {
    std::optional<std::string> line;
    switch (kind) {
      case KV_CI_OBJECT_MENU:
        line = input.Line("choice (number, 0 back, r refresh, q leave)> ", false);
        break;
      case KV_CI_OBJECT_LIST:
        line = input.Line("Enter to acknowledge (q leave)> ", false);
        break;
      default:
        line = input.Line("answer (empty cancels)> ", menu.blindAnswer != 0);
        break;
    }
    if (!line) return Step::Leave;
    if (kind == KV_CI_OBJECT_ENQUIRY) {
      const size_t n = std::min<size_t>(line->size(), KV_CI_MAX_ANSWER);
      std::memcpy(menu.answerText, line->data(), n);
      menu.answerLength = static_cast<uint32_t>(n);
      return Step::Answer;
    }
    if (*line == "q") return Step::Leave;
    if (*line == "r") return Step::FetchOnly;
    if (kind == KV_CI_OBJECT_LIST) return Step::Answer;
    char* end = nullptr;
    const unsigned long item = std::strtoul(line->c_str(), &end, 10);
    if (!line->empty() && *end == 0 && item <= static_cast<unsigned long>(menu.choiceCount)) {
      menu.choice = static_cast<uint32_t>(item);
      return Step::Answer;
    }
    std::printf("  no such item\n");
  }
}

int RunCi(const std::string& script) {
  if (!OpenSelectedReceiver()) return kExitFailed;
  // Ctrl-C while the module answers or the user types closes the menu too.
  InterruptGuard guard;
  UserInput input(script);
  KvCIMenu menu;
  std::memset(&menu, 0, sizeof menu);
  uint32_t kind = 0;
  int status = kExitOk;
  std::printf("opening the CI menu...\n");
  if (InitCIMenu(&menu, &kind) != 0) {
    std::printf("InitCIMenu: 1 (the module presents no menu)\n");
    status = kExitFailed;
  } else {
    while (!Interrupted()) {
      PrintMenuObject(menu, kind);
      const Step step = ReadReaction(input, menu, kind);
      if (step == Step::Leave || Interrupted()) break;
      if (Answer(&menu, step == Step::FetchOnly ? 1 : 0, &kind) != 0) {
        std::printf("Answer: 1 (the module presents nothing more)\n");
        break;
      }
    }
  }
  if (Interrupted()) std::printf("interrupted: closing the menu\n");
  std::printf("CloseCIMenu: %u\n", CloseCIMenu());
  return Interrupted() ? kExitInterrupted : status;
}

Action DefineCi(CLI::App& command) {
  auto script = std::make_shared<std::string>();
  command
      .add_option("--script", *script,
                  "the user's lines, comma-separated, instead of the terminal: "
                  "e.g. \"1,,2,1234,q\" (an empty entry is Enter)")
      ->type_name("LINES");
  AddReceiverOptions(command);
  command.footer(
      "Items are picked by number (0 goes back, r refreshes), lists acknowledged with\n"
      "Enter, enquiries answered by typing (an empty answer cancels); q leaves.");
  return [script] { return RunCi(*script); };
}

const VerbRegistrar kCi({"ci", "the CI module's menu dialogue, interactive", DefineCi});

}  // namespace
}  // namespace kvdise::cli

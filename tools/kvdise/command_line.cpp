#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "command.h"
#include "receivers.h"

#ifndef KVDISE_VERSION
#define KVDISE_VERSION "0"
#endif

namespace kvdise::cli {
namespace {

struct Parsed {
  CLI::App* command = nullptr;
  Action action;
};

// "kvdise diseqc port": the chain of commands that parsed, and the last of them.
CLI::App* Innermost(const CLI::App* root, std::string* where) {
  CLI::App* last = const_cast<CLI::App*>(root);
  *where = "kvdise";
  for (std::vector<CLI::App*> parsed = root->get_subcommands(); !parsed.empty();
       parsed = parsed.front()->get_subcommands()) {
    last = parsed.front();
    *where += " " + last->get_name();
  }
  return last;
}

// The words CLI11 left over, in the order they were typed (it keeps them in
// the order it met them, which is not that one).
std::vector<std::string> LeftOver(const CLI::App* root, const std::vector<std::string>& typed) {
  std::vector<std::string> left = root->remaining(true), ordered;
  for (const std::string& word : typed) {
    const auto found = std::find(left.begin(), left.end(), word);
    if (found == left.end()) continue;
    ordered.push_back(word);
    left.erase(found);
  }
  ordered.insert(ordered.end(), left.begin(), left.end());
  return ordered;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : separator) + w;
  return text;
}

// "lnb, message, port or bda-lnb".
std::string SubcommandNames(const CLI::App* command) {
  std::vector<std::string> names;
  for (const CLI::App* sub : command->get_subcommands({})) names.push_back(sub->get_name());
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return text;
}

// What a parse error says: the unknown verb or subcommand by name, left-over
// words as they were typed, else CLI11's own text.
std::string ParseFailure(const CLI::App* root, const CLI::Error& e,
                         const std::vector<std::string>& typed) {
  std::string where;
  const CLI::App* at = Innermost(root, &where);
  const bool extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
  const bool wantsSubcommand = !at->get_subcommands({}).empty() && at->get_subcommands().empty();
  const std::vector<std::string> left = LeftOver(root, typed);
  if (at == root && extras && !left.empty() && left.front()[0] != '-') {
    return "kvdise: unknown verb '" + left.front() + "' (see kvdise help)\n";
  }
  if (at != root && wantsSubcommand && (extras || e.get_name() == "RequiredError")) {
    const std::string names = SubcommandNames(at);
    if (!left.empty() && left.front()[0] != '-') {
      return where + ": unknown subcommand '" + left.front() + "'; give " + names + "\n";
    }
    return where + ": give a subcommand: " + names + "\n";
  }
  std::string what = e.what();
  if (extras && !left.empty()) {
    what = std::string(left.size() == 1 ? "The following argument was not expected: "
                                        : "The following arguments were not expected: ") +
           Joined(left, " ");
  }
  return where + ": " + what + "\n(see '" + where + " --help')\n";
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& words, bool inShell) {
  CLI::App root(std::string("kvdise: the KvDise library on ") + RigName(), "kvdise");
  root.set_version_flag("--version", "kvdise " KVDISE_VERSION);
  root.footer(RigNote());
  root.require_subcommand(0, 1);
  root.failure_message(
      [&words](const CLI::App* app, const CLI::Error& e) { return ParseFailure(app, e, words); });
  std::vector<Parsed> verbs;
  for (const Verb& verb : Verbs()) {
    CLI::App* command = root.add_subcommand(verb.name, verb.summary);
    verbs.push_back({command, verb.define(*command)});
  }
  std::string helpTopic;
  CLI::App* help = root.add_subcommand("help", "this list, or a verb's options (help VERB)");
  help->add_option("verb", helpTopic, "the verb to explain");

  ResetReceiverChoice();
  std::vector<std::string> reversed(words.rbegin(), words.rend());  // CLI11 takes them backwards
  try {
    root.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // Help and version through stdio too, where a failed write is noticed.
    std::ostringstream out, err;
    const int code = root.exit(e, out, err);
    std::fputs(out.str().c_str(), stdout);
    std::fputs(err.str().c_str(), stderr);
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (help->parsed() || root.get_subcommands().empty()) {
    const CLI::App* topic = &root;
    if (!helpTopic.empty()) {
      const auto found = std::find_if(verbs.begin(), verbs.end(), [&](const Parsed& p) {
        return p.command->get_name() == helpTopic;
      });
      if (found == verbs.end())
        return UsageError("no verb '" + helpTopic + "' (try 'kvdise help')");
      topic = found->command;
    }
    // The topic's own help: App::help() would show the parsed "help" instead.
    const std::string name = topic == &root ? "kvdise" : "kvdise " + topic->get_name();
    std::string text = topic->get_formatter()->make_help(topic, name, CLI::AppFormatMode::Normal);
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stdout);
    return help->parsed() ? kExitOk : kExitUsage;
  }
  for (const Parsed& p : verbs) {
    if (!p.command->parsed()) continue;
    if (inShell && p.command->get_name() == "shell") return UsageError("a shell does not nest");
    if (!ApplyModelChoice()) return kExitUsage;
    PrepareRig();  // every export, even the store's, runs on the rig's platform
    const int code = p.action();
    if (!inShell) ReleaseReceiver();
    return code;
  }
  return kExitUsage;
}

}  // namespace kvdise::cli

/*
 * Runs one command line from parse to exit code. Each call builds a fresh CLI11 tree from the
 * registered verbs, parses the words, then either prints help or runs the action of the parsed
 * verb. ResetReceiverChoice comes before parsing; ApplyModelChoice and PrepareRig come after it
 * and before the action.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <memory>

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

}  // namespace

int RunCommandLine(const std::vector<std::string>& words, bool inShell) {
  CLI::App root(std::string("kvdise: the KvDise library on ") + RigName(), "kvdise");
  root.set_version_flag("--version", "kvdise " KVDISE_VERSION);
  root.footer(RigNote());
  // Zero is allowed so that a bare "kvdise" reaches the help branch below instead of failing in
  // the parser.
  root.require_subcommand(0, 1);
  root.failure_message([](const CLI::App* app, const CLI::Error& e) {
    std::string where = "kvdise";
    // Follows the parsed subcommands down, so an error under a verb names it, as in "kvdise
    // receive: ...".
    for (std::vector<CLI::App*> parsed = app->get_subcommands(); !parsed.empty();
         parsed = parsed.front()->get_subcommands()) {
      where += " " + parsed.front()->get_name();
    }
    return where + ": " + e.what() + "\n(see '" + where + " --help')\n";
  });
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
    const int code = root.exit(e);  // prints help and version to stdout, errors to stderr
    // CLI11 has its own codes for errors; the nonzero ones all become kExitUsage.
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (help->parsed() || root.get_subcommands().empty()) {
    CLI::App* topic = &root;
    if (!helpTopic.empty()) {
      const auto found = std::find_if(verbs.begin(), verbs.end(), [&](const Parsed& p) {
        return p.command->get_name() == helpTopic;
      });
      if (found == verbs.end())
        return UsageError("no verb '" + helpTopic + "' (try 'kvdise help')");
      topic = found->command;
    }
    std::string text = topic->help();
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stdout);
    // The same help text is a success when asked for and a usage error when no verb was given.
    return help->parsed() ? kExitOk : kExitUsage;
  }
  for (const Parsed& p : verbs) {
    if (!p.command->parsed()) continue;
    if (inShell && p.command->get_name() == "shell") return UsageError("a shell does not nest");
    if (!ApplyModelChoice()) return kExitUsage;
    PrepareRig();  // every export, even the store's, runs on the rig's platform
    const int code = p.action();
    // In a shell the receiver is not released here when the verb ends.
    if (!inShell) ReleaseReceiver();
    return code;
  }
  return kExitUsage;
}

}  // namespace kvdise::cli

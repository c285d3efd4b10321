// The verbs of the kvdise command-line host. Each verb lives in its own file
// and registers itself; so do the demo's steps.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvdise::cli {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;    // arguments, shown by "kvdise help"
  const char* summary;  // one line
  std::function<int(const Args& args)> run;  // process exit code
};

struct CommandRegistrar {
  explicit CommandRegistrar(Command command);
};

// A step of "kvdise demo"; steps run in ascending order.
struct DemoStep {
  int order;
  const char* title;
  std::function<bool()> run;  // false stops the demo with a failure
};

struct DemoStepRegistrar {
  explicit DemoStepRegistrar(DemoStep step);
};

const std::vector<Command>& Commands();
const std::vector<DemoStep>& DemoSteps();

// Small argument helpers: "--name value" options and flags.
bool HasFlag(const Args& args, const std::string& flag);
std::string OptionValue(const Args& args, const std::string& option, const std::string& fallback = "");
std::vector<std::string> OptionValues(const Args& args, const std::string& option);

}  // namespace kvdise::cli

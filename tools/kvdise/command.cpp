#include "command.h"

#include <algorithm>

namespace kvdise::cli {
namespace {

std::vector<Command>& CommandList() {
  static std::vector<Command> commands;
  return commands;
}

std::vector<DemoStep>& StepList() {
  static std::vector<DemoStep> steps;
  return steps;
}

}  // namespace

CommandRegistrar::CommandRegistrar(Command command) { CommandList().push_back(std::move(command)); }

DemoStepRegistrar::DemoStepRegistrar(DemoStep step) {
  auto& steps = StepList();
  steps.push_back(std::move(step));
  std::stable_sort(steps.begin(), steps.end(),
                   [](const DemoStep& a, const DemoStep& b) { return a.order < b.order; });
}

const std::vector<Command>& Commands() { return CommandList(); }
const std::vector<DemoStep>& DemoSteps() { return StepList(); }

bool HasFlag(const Args& args, const std::string& flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

std::string OptionValue(const Args& args, const std::string& option, const std::string& fallback) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) return args[i + 1];
  }
  return fallback;
}

std::vector<std::string> OptionValues(const Args& args, const std::string& option) {
  std::vector<std::string> values;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) values.push_back(args[i + 1]);
  }
  return values;
}

}  // namespace kvdise::cli

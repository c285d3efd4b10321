// The verbs of the kvdise command-line host. Each verb lives in its own file
// and registers itself; so do the demo's steps. Options are parsed by CLI11.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvdise::cli {

// One exit-code scheme for every verb.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed
inline constexpr int kExitUsage = 2;   // bad options or arguments; nothing was sent
inline constexpr int kExitInterrupted = 130;

// What a verb does once its options parsed; returns the exit code.
using Action = std::function<int()>;

struct Verb {
  const char* name;
  const char* summary;  // one line
  // Adds the verb's options and arguments to `command` (bound to state the
  // returned action keeps) and returns the action.
  std::function<Action(CLI::App& command)> define;
};

struct VerbRegistrar {
  explicit VerbRegistrar(Verb verb);
};

const std::vector<Verb>& Verbs();

// A step of "kvdise demo"; steps run in ascending order.
struct DemoStep {
  int order;
  const char* title;
  std::function<bool()> run;  // false stops the demo with a failure
};

struct DemoStepRegistrar {
  explicit DemoStepRegistrar(DemoStep step);
};

const std::vector<DemoStep>& DemoSteps();

// Whole numbers in decimal (or 0x hexadecimal), range-checked; the value is
// handed on in decimal, so "010" is ten and "-1" never wraps.
CLI::Validator Within(int64_t least, int64_t most);

// A usage error found after parsing (options that contradict each other).
int UsageError(const std::string& message);

}  // namespace kvdise::cli

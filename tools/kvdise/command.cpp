/*
 * Keeps the registries of verbs and demo steps, and checks numeric options. Registrar constructors
 * insert into function-local lists and sort at once, so Verbs and DemoSteps hand out ordered lists
 * without further work. Within wraps ParseWhole in a CLI11 validator that also rewrites the text.
 */
#include "command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kvdise::cli {
namespace {

// Built on the first call, so registrars that are static objects in other files can run in any
// order.
std::vector<Verb>& VerbList() {
  static std::vector<Verb> verbs;
  return verbs;
}

std::vector<DemoStep>& StepList() {
  static std::vector<DemoStep> steps;
  return steps;
}

// Strict: an optional sign, then decimal digits or 0x and hexadecimal digits.
bool ParseWhole(const std::string& text, int64_t* out) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) at = 1;
  int base = 10;
  // Needs a digit after the prefix: "0x" alone stays decimal and fails on the x, while "-0x10"
  // gives -16.
  if (text.size() > at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  if (at >= text.size()) return false;
  // strtoll alone would accept leading blanks or a second sign, so every character is checked
  // first.
  for (size_t i = at; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (base == 10 ? !std::isdigit(c) : !std::isxdigit(c)) return false;
  }
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str() + at, &end, base);
  if (errno == ERANGE || *end != 0) return false;
  *out = negative ? -value : value;
  return true;
}

}  // namespace

VerbRegistrar::VerbRegistrar(Verb verb) {
  auto& verbs = VerbList();
  verbs.push_back(std::move(verb));
  std::stable_sort(verbs.begin(), verbs.end(),
                   [](const Verb& a, const Verb& b) { return std::string(a.name) < b.name; });
}

DemoStepRegistrar::DemoStepRegistrar(DemoStep step) {
  auto& steps = StepList();
  steps.push_back(std::move(step));
  std::stable_sort(steps.begin(), steps.end(),
                   [](const DemoStep& a, const DemoStep& b) { return a.order < b.order; });
}

const std::vector<Verb>& Verbs() { return VerbList(); }
const std::vector<DemoStep>& DemoSteps() { return StepList(); }

CLI::Validator Within(int64_t least, int64_t most) {
  const std::string range = std::to_string(least) + "-" + std::to_string(most);
  return CLI::Validator(
      [least, most, range](std::string& text) -> std::string {
        int64_t value = 0;
        if (!ParseWhole(text, &value)) return "'" + text + "' is not a whole number";
        if (value < least || value > most) return text + " is outside " + range;
        // With Within(0, 255), "0x1F" becomes "31", and "0x100" is refused as outside 0-255.
        text = std::to_string(value);
        return std::string();
      },
      range);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kvdise: %s\n", message.c_str());
  return kExitUsage;
}

}  // namespace kvdise::cli

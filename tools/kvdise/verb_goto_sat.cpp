// kvdise goto-sat: turns the dish to a satellite from the site's coordinates.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "command.h"
#include "kvdise/kvdise.h"
#include "receiver_facts.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

// "19.2E", "30W", "-7.5": signed degrees, east and north positive.
bool ParseDegrees(const std::string& text, char positive, char negative, double* out) {
  // The hemisphere letter is removed before the conversion, in either case, and becomes a factor
  // of 1 or -1. "30W" is read as 30 and gives -30; "-7.5" has no letter and keeps its own sign.
  // Since the two signs multiply, "-30W" gives 30. `out` is left unchanged on failure.
  if (text.empty()) return false;
  std::string number = text;
  double sign = 1.0;
  const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
  if (last == positive || last == negative) {
    number.pop_back();
    if (last == negative) sign = -1.0;
  }
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // The empty test is needed for a lone letter: "W" leaves no digits, strtod returns 0 with `end`
  // at the terminator, and the text would otherwise pass as 0 degrees. The other test refuses
  // trailing characters, as in "19.2x".
  if (number.empty() || *end != 0) return false;
  *out = sign * value;
  return true;
}

struct GotoSatOptions {
  double satellite = 0, longitude = 0, latitude = 0;  // degrees, east and north positive
};

// Degrees with an optional hemisphere letter, within +-limit.
void AddDegrees(CLI::App& command, const char* name, double* out, char positive, char negative,
                double limit, const char* help) {
  // The validator and the callback parse the same text. The validator runs first and refuses bad
  // input, so the callback can ignore ParseDegrees' result.
  command
      .add_option_function<std::string>(
          name,
          [out, positive, negative](const std::string& text) {
            ParseDegrees(text, positive, negative, out);
          },
          help)
      ->required()
      ->type_name("DEG")
      ->check(CLI::Validator(
          [positive, negative, limit](std::string& text) -> std::string {
            double value = 0;
            if (!ParseDegrees(text, positive, negative, &value)) {
              return "'" + text + "' is not degrees like 19.2" + std::string(1, positive) +
                     " or -7.5";
            }
            // Written as a negated range because strtod also accepts "nan": comparisons with NaN
            // are false, so a plain "below or above" test would let it through.
            if (!(value >= -limit && value <= limit))
              return text + " is beyond " + std::to_string(static_cast<int>(limit)) + " degrees";
            return std::string();
          },
          "DEGREES"));
}

Action DefineGotoSat(CLI::App& command) {
  auto o = std::make_shared<GotoSatOptions>();
  AddDegrees(command, "--sat", &o->satellite, 'E', 'W', 180, "orbital position, e.g. 19.2E or 30W");
  AddDegrees(command, "--lon", &o->longitude, 'E', 'W', 180, "the site's longitude, e.g. 10.0E");
  AddDegrees(command, "--lat", &o->latitude, 'N', 'S', 90, "the site's latitude, e.g. 50.0N");
  AddReceiverOptions(command);
  return [o] {
    if (!OpenSelectedReceiver()) return kExitFailed;
    // GotoSat reports 0 whether or not its command went out: ask first.
    if (!OpenReceiverHasDiseqc()) return NoDiseqc();
    // The orbital position goes in tenths of a degree east (30.0 W is -300).
    const double position = std::round(o->satellite * 10.0);
    double angle = 0, elevation = 0;
    const uint32_t result = GotoSat(position, o->longitude, o->latitude, &angle, &elevation);
    if (result != 0) {
      std::printf("GotoSat(%.0f, %.4f, %.4f): 1 (the satellite cannot be reached from this site)\n",
                  position, o->longitude, o->latitude);
      return kExitFailed;
    }
    std::printf("GotoSat(%.0f, %.4f, %.4f): 0\n", position, o->longitude, o->latitude);
    std::printf("  motor angle %+.4f degrees (%s), elevation %.4f degrees\n", angle,
                angle < 0 ? "east" : "west", elevation);
    std::printf("  go-to-angle command sent\n");
    if (const auto dish = LetTheDishTurn(120000, true)) {
      std::printf("  dish at %+.4f degrees after %.1f s\n", dish->angle, dish->turnedMs / 1000.0);
    }
    return kExitOk;
  };
}

const VerbRegistrar kGotoSat({"goto-sat", "turn the dish to a satellite (angle and elevation)",
                              DefineGotoSat});

}  // namespace
}  // namespace kvdise::cli

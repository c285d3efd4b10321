// kvdise goto-sat: turns the dish to a satellite from the site's coordinates.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rig_dish_cam.h"
#include "rig_scene.h"
#include "command.h"
#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

// "19.2E", "30W", "-7.5": signed degrees, east and north positive.
bool ParseDegrees(const std::string& text, char positive, char negative, double* out) {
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
  if (number.empty() || *end != 0) return false;
  *out = sign * value;
  return true;
}

int RunGotoSat(const Args& args) {
  double satellite = 0, longitude = 0, latitude = 0;
  if (!ParseDegrees(OptionValue(args, "--sat"), 'E', 'W', &satellite) ||
      !ParseDegrees(OptionValue(args, "--lon"), 'E', 'W', &longitude) ||
      !ParseDegrees(OptionValue(args, "--lat"), 'N', 'S', &latitude)) {
    std::fprintf(stderr, "usage: kvdise goto-sat --sat 19.2E --lon 10.0E --lat 50.0N\n");
    return 2;
  }
  if (!OpenSelectedReceiver(args)) return 1;
  // The orbital position goes in tenths of a degree east (30.0 W is -300).
  const double position = std::round(satellite * 10.0);
  double angle = 0, elevation = 0;
  const uint32_t result = GotoSat(position, longitude, latitude, &angle, &elevation);
  int status = 0;
  if (result != 0) {
    std::printf("GotoSat(%.0f, %.4f, %.4f): 1 (the satellite cannot be reached from this site)\n",
                position, longitude, latitude);
    status = 1;
  } else {
    std::printf("GotoSat(%.0f, %.4f, %.4f): 0\n", position, longitude, latitude);
    std::printf("  motor angle %+.4f degrees (%s), elevation %.4f degrees\n", angle,
                angle < 0 ? "east" : "west", elevation);
    std::printf("  go-to-angle command sent\n");
    if (sim::SimPositioner* dish = OpenReceiversPositioner()) {
      const uint32_t ms = RunDishUntilStill(*dish, 120000);
      std::printf("  dish at %+.4f degrees after %.1f s\n", dish->angle(), ms / 1000.0);
    }
  }
  ReleaseDise();
  return status;
}

const CommandRegistrar kGotoSat({"goto-sat", "--sat 19.2E --lon 10.0E --lat 50.0N",
                                 "turn the dish to a satellite (angle and elevation)",
                                 RunGotoSat});

}  // namespace
}  // namespace kvdise::cli

// The demo's dish step: the PCI card's positioner turned to 19.2 E from a
// site at 10.0 E 50.0 N, and the position stored.
#include <cstdio>

#include "command.h"
#include "kvdise/kvdise.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

constexpr double kSatellite19East = 192;  // tenths of a degree east
constexpr double kSiteLongitude = 10.0;
constexpr double kSiteLatitude = 50.0;
constexpr uint32_t kStoredAs = 1;

bool TurnTheDish() {
  if (!OpenSelectedReceiver()) return false;
  double angle = 0, elevation = 0;
  const uint32_t result =
      GotoSat(kSatellite19East, kSiteLongitude, kSiteLatitude, &angle, &elevation);
  std::printf("GotoSat(19.2 E from 10.0 E 50.0 N): %u, motor angle %+.4f, elevation %.4f\n", result,
              angle, elevation);
  bool ok = result == 0;
  if (const auto dish = LetTheDishTurn(120000, true)) {
    std::printf("the dish turned for %.1f s and stands at %+.4f degrees\n", dish->turnedMs / 1000.0,
                dish->angle);
  }
  const uint32_t stored = StoreSatPosition(kStoredAs);
  std::printf("StoreSatPosition(%u): %u\n", kStoredAs, stored);
  ok = ok && stored == 0;
  ReleaseReceiver();
  return ok;
}

const DemoStepRegistrar kStep({50, "Dish turned to a satellite", TurnTheDish});

}  // namespace
}  // namespace kvdise::cli

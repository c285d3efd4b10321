// kvdise: a host of the library on the simulated rig.
#include <cstdio>
#include <cstring>

#include "rig_scene.h"
#include "command.h"

namespace {

void PrintHelp() {
  std::printf("usage: kvdise <command> [arguments]\n\n");
  for (const auto& c : kvdise::cli::Commands()) {
    std::printf("  %-13s %s\n", c.name, c.summary);
    if (c.usage[0] != 0) std::printf("  %-13s   kvdise %s %s\n", "", c.name, c.usage);
  }
  std::printf(
      "\nEvery command runs on the simulated rig: a PCI card on the unnumbered devices\n"
      "(--model CODE, default SKY-KA), a USB DVB-S box, a USB DVB-T box and the virtual NIC.\n"
      "--device N selects the receiver of 'kvdise list' to use (default: the PCI card).\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    PrintHelp();
    return argc < 2 ? 2 : 0;
  }
  kvdise::cli::Args args(argv + 2, argv + argc);
  for (const auto& c : kvdise::cli::Commands()) {
    if (std::strcmp(argv[1], c.name) == 0) {
      kvdise::cli::SetUpRig(args);
      return c.run(args);
    }
  }
  std::fprintf(stderr, "kvdise: unknown command '%s' (try 'kvdise help')\n", argv[1]);
  return 2;
}

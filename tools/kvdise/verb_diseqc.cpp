// kvdise diseqc: the LNB settings command and DiSEqC messages.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rig_scene.h"
#include "command.h"
#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

constexpr const char* kUsage =
    "lnb P1 P2 P3 P4 | message FRAMING ADDRESS COMMAND [DATA] | "
    "port N [--horizontal] [--high-band]";

bool Number(const std::string& text, uint32_t* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != 0) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

// The positional numbers after the sub-command, up to the first option.
bool Numbers(const Args& args, size_t from, size_t least, size_t most, std::vector<uint32_t>* out) {
  for (size_t i = from; i < args.size() && args[i].rfind("--", 0) != 0; ++i) {
    uint32_t value = 0;
    if (!Number(args[i], &value)) return false;
    out->push_back(value);
  }
  return out->size() >= least && out->size() <= most;
}

// What the simulated controller of the open receiver last took.
void ShowLastPacket() {
  const sim::SimController* controller = nullptr;
  if (GetDeviceType() == 1 && Rig().usb_dvbs()) controller = &Rig().usb_dvbs()->controller();
  if (GetDeviceType() == 0 && Rig().pci_card()) controller = &Rig().pci_card()->controller();
  if (controller == nullptr) return;
  const std::vector<std::vector<uint8_t>> packets = controller->packets();
  if (packets.empty()) return;
  std::printf("controller received:");
  for (uint8_t b : packets.back()) std::printf(" %02X", b);
  std::printf("\n");
}

int Report(const char* call, uint32_t result) {
  std::printf("%s: %u (%s)\n", call, result, result == 0 ? "accepted" : "failed");
  if (result == 0) ShowLastPacket();
  return result == 0 ? 0 : 1;
}

int RunDiseqc(const Args& args) {
  const std::string what = args.empty() ? "" : args[0];
  std::vector<uint32_t> n;
  bool ok = false;
  if (what == "lnb") ok = Numbers(args, 1, 4, 4, &n);
  if (what == "message") ok = Numbers(args, 1, 3, 4, &n);
  if (what == "port") ok = Numbers(args, 1, 1, 1, &n);
  if (!ok) {
    std::fprintf(stderr, "usage: kvdise diseqc %s [--device N]\n", kUsage);
    return 2;
  }
  if (!OpenSelectedReceiver(args)) return 1;
  int code = 0;
  char call[96];
  if (what == "lnb") {
    std::snprintf(call, sizeof call, "SetDiseCom1(%u, %u, %u, %u)", n[0], n[1], n[2], n[3]);
    code = Report(call, SetDiseCom1(n[0], n[1], n[2], n[3]));
  } else if (what == "message") {
    if (n.size() == 3) n.push_back(0);
    std::snprintf(call, sizeof call, "SetDiseCom2(0x%02X, 0x%02X, 0x%02X, 0x%02X)", n[0], n[1],
                  n[2], n[3]);
    code = Report(call, SetDiseCom2(n[0], n[1], n[2], n[3]));
  } else {
    // The committed-switch message: port, polarisation and band in one data byte.
    const uint32_t port = n[0];
    uint32_t data = 0xF0;
    if (port >= 1 && port <= 4) {
      data += 4 * (port - 1) + (HasFlag(args, "--horizontal") ? 2 : 0) +
              (HasFlag(args, "--high-band") ? 1 : 0);
    }
    std::snprintf(call, sizeof call, "SetDiseCom2(0xE0, 0x10, 0x38, 0x%02X)", data);
    code = Report(call, SetDiseCom2(0xE0, 0x10, 0x38, data));
  }
  ReleaseDise();
  return code;
}

const CommandRegistrar kDiseqc({"diseqc", kUsage, "LNB settings and DiSEqC switch commands",
                                RunDiseqc});

}  // namespace
}  // namespace kvdise::cli

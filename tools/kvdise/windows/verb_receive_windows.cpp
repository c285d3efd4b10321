// kvdise receive (Windows): data broadcast from the receiver's own stream.
// The library filters the stream by PID and MAC address and hands the
// datagrams to the virtual network adapter; this verb starts and stops it
// and shows the library's counters.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "interrupt.h"
#include "kvdise/kvdise.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

// DefineReceive binds the command-line options to these fields, so a default stands whenever its
// option is left out.
struct ReceiveOptions {
  std::vector<uint32_t> pids;
  std::string mac;
  uint64_t datagrams = 0;  // stop once this many sections were accepted; 0: at the time limit
  uint32_t seconds = 10;   // time limit; 0: until Ctrl-C
};

// Ctrl-C, the section count and the time limit are looked at once per interval, so a stop can come
// about this much late.
constexpr uint32_t kPollMs = 100;
// epGetStatsCounters: bytes delivered, deliveries, accepted sections.
constexpr int kBytesDelivered = 2;
constexpr int kDeliveries = 3;
constexpr int kAcceptedSections = 5;

// The trailing %c catches extra text: "00:11:22:33:44:55" converts six items and passes, while
// "00:11:22:33:44:55x" converts seven and fails, as does a shorter address. mac is written only on
// success.
bool ParseMac(const std::string& text, uint8_t mac[6]) {
  unsigned int b[6];
  char end = 0;
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                  &b[5], &end) != 6) {
    return false;
  }
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
  return true;
}

void PrintCounters(const uint64_t values[KVDISE_EP_STATS_VALUES]) {
  std::printf("accepted sections %llu, deliveries %llu, bytes delivered %llu\n",
              static_cast<unsigned long long>(values[kAcceptedSections]),
              static_cast<unsigned long long>(values[kDeliveries]),
              static_cast<unsigned long long>(values[kBytesDelivered]));
}

int Receive(const ReceiveOptions& o) {
  uint8_t mac[6];
  // Parsed before the receiver is opened, so a mistyped address ends the verb without touching the
  // device.
  if (!ParseMac(o.mac, mac)) return UsageError("--mac: six bytes as 00:11:22:33:44:55");
  if (!OpenSelectedReceiver()) return kExitFailed;
  for (uint32_t pid : o.pids) {
    if (epAddPid(pid) != 0) {
      std::printf("epAddPid(%u): 1 (no room for another PID)\n", pid);
      return kExitFailed;
    }
  }
  std::printf("SetFilterMAC(%s): %u\n", o.mac.c_str(), SetFilterMAC(mac));
  // The PIDs and the MAC address are set by now, so the stream starts with its filter in place.
  if (epStartFilter() != 0) {
    std::printf("epStartFilter: 1 (the receiver's stream did not start)\n");
    return kExitFailed;
  }
  std::printf("epStartFilter: 0, receiving\n");
  InterruptGuard guard;
  uint64_t values[KVDISE_EP_STATS_VALUES] = {};
  // A steady clock keeps the time limit unaffected by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  bool reached = false;
  while (!Interrupted()) {
    epGetStatsCounters(values);
    // Tested before the time limit, so a target met by the last poll still counts as reached. With
    // datagrams at 0 this stays false.
    reached = o.datagrams != 0 && values[kAcceptedSections] >= o.datagrams;
    if (reached) break;
    if (o.seconds != 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(o.seconds)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  std::printf("epStopFilter: %u\n", epStopFilter());
  // Read again after the stop, so the printed totals can exceed those that ended the loop; reached
  // is not worked out anew.
  epGetStatsCounters(values);
  PrintCounters(values);
  // An interrupt decides the exit code even if the target was reached.
  if (Interrupted()) return kExitInterrupted;
  // With --datagrams 5 and 3 accepted at the time limit the result is kExitFailed; without a
  // target, running out of time is kExitOk.
  return o.datagrams == 0 || reached ? kExitOk : kExitFailed;
}

Action DefineReceive(CLI::App& command) {
  // Shared because the option bindings refer to these fields after this function returns; the
  // returned action's copy keeps them alive until Receive runs.
  auto o = std::make_shared<ReceiveOptions>();
  command.add_option("--pid", o->pids, "data PIDs to filter (1-8190)")
      ->required()
      ->type_name("P[,P...]")
      ->delimiter(',')
      ->transform(Within(1, 8190));
  command.add_option("--mac", o->mac, "the MAC address to accept, 00:11:22:33:44:55")->required();
  command
      .add_option("--datagrams", o->datagrams,
                  "stop once this many datagram sections were accepted (exit 1 if not in time)")
      ->transform(Within(0, 1000000000));
  command.add_option("--seconds", o->seconds, "time limit, 0 until Ctrl-C (default 10)")
      ->transform(Within(0, 86400));
  AddReceiverOptions(command);
  return [o] { return Receive(*o); };
}

const VerbRegistrar kReceive({"receive", "receive data broadcast into the virtual network adapter",
                              DefineReceive});

}  // namespace
}  // namespace kvdise::cli

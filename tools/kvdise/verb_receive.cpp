// kvdise receive: a transport stream through a simulated receiver into a pcap.
#include <cstdio>
#include <cstdlib>

#include "rig_scene.h"
#include "command.h"
#include "receive_session.h"

namespace kvdise::cli {
namespace {

sim::SimBroadcastSource::Reader OpenInput(const std::string& input) {
  if (input.rfind("udp://", 0) == 0) return sim::SimBroadcastSource::FromUdp(input);
  return sim::SimBroadcastSource::FromFile(input);
}

int Receive(const Args& args) {
  ReceiveOptions options;
  for (const std::string& pid : OptionValues(args, "--pid")) {
    const unsigned long value = std::strtoul(pid.c_str(), nullptr, 0);
    if (value == 0 || value > 8191) {
      std::fprintf(stderr, "kvdise: bad PID %s\n", pid.c_str());
      return 2;
    }
    options.pids.push_back(static_cast<uint16_t>(value));
  }
  const std::string input = OptionValue(args, "--input");
  options.pcapPath = OptionValue(args, "--pcap");
  if (options.pids.empty() || input.empty() || options.pcapPath.empty() ||
      !ParseMac(OptionValue(args, "--mac", "00:00:00:00:00:00"), &options.mac)) {
    std::fprintf(stderr,
                 "usage: kvdise receive --pid P [--pid P ...] --mac M --input FILE|udp://HOST:PORT|- "
                 "--pcap OUT [--rate BITS_PER_S]\n");
    return 2;
  }
  options.bitsPerSecond = std::strtoull(OptionValue(args, "--rate", "0").c_str(), nullptr, 10);
  sim::SimBroadcastSource::Reader reader = OpenInput(input);
  if (!reader) {
    std::fprintf(stderr, "kvdise: cannot open %s\n", input.c_str());
    return 1;
  }
  if (!OpenSelectedReceiver(args)) return 1;
  const ReceiveResult r = RunReception(options, std::move(reader));
  if (!r.ok) return 1;
  const uint64_t bytes = static_cast<uint64_t>(r.stats[5]) << 32 | r.stats[4];
  std::printf("read %llu bytes; %llu datagrams written to %s\n",
              static_cast<unsigned long long>(r.bytesRead),
              static_cast<unsigned long long>(r.framesDelivered), options.pcapPath.c_str());
  std::printf("statistics: %llu bytes delivered in %u deliveries, %u sections accepted, "
              "%u short sections, ring overrun %llu bytes\n",
              static_cast<unsigned long long>(bytes), r.stats[6], r.stats[10], r.stats[8],
              static_cast<unsigned long long>(r.overrunBytes));
  return 0;
}

const CommandRegistrar kReceive({"receive",
                                 "--pid P [--pid P ...] --mac M --input FILE|udp://HOST:PORT|- "
                                 "--pcap OUT [--rate BITS_PER_S] [--device N]",
                                 "play a transport stream through a receiver into a pcap file",
                                 Receive});

}  // namespace
}  // namespace kvdise::cli

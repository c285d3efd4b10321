// kvdise receive: a transport stream through a simulated receiver into a
// pcap file and/or a TAP interface.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "capture_file.h"
#include "command.h"
#include "input_stream.h"
#include "interrupt.h"
#include "receive_session.h"
#include "rig_scene.h"
#include "stream_options.h"
#include "tap_output.h"

namespace kvdise::cli {
namespace {

struct ReceiveVerbOptions {
  ReceiveOptions session;
  std::string input;
  std::string pcap;
  std::string tap;
  uint32_t udpIdleMs = 3000;
};

// An output that is the input itself would destroy it when truncated.
bool IsTheInput(const std::string& path, const InputStream& input) {
  struct stat st {};
  return input.isFile && stat(path.c_str(), &st) == 0 && st.st_dev == input.device &&
         st.st_ino == input.inode;
}

const char* EndText(ReceiveEnd end) {
  switch (end) {
    case ReceiveEnd::InputEnded:
      return "the input ended";
    case ReceiveEnd::CountReached:
      return "--count reached";
    case ReceiveEnd::DurationReached:
      return "--duration reached";
    case ReceiveEnd::Interrupted:
      return "interrupted";
    case ReceiveEnd::OutputFailed:
      return "the output failed";
    default:
      return "not started";
  }
}

void PrintSummary(const ReceiveVerbOptions& o, const ReceiveResult& r, const CaptureFile& pcap,
                  const TapOutput& tap) {
  std::printf("read %llu bytes in %.2f s (%s); %llu datagrams delivered for %s",
              static_cast<unsigned long long>(r.bytesRead), r.seconds, EndText(r.end),
              static_cast<unsigned long long>(r.framesDelivered),
              MacText(o.session.mac.data()).c_str());
  if (!o.pcap.empty()) {
    std::printf(", %llu written to %s", static_cast<unsigned long long>(pcap.records()),
                o.pcap.c_str());
  }
  if (!o.tap.empty()) {
    std::printf(", %llu to %s", static_cast<unsigned long long>(tap.frames()), o.tap.c_str());
    if (tap.refused() != 0)
      std::printf(" (%llu refused)", static_cast<unsigned long long>(tap.refused()));
  }
  std::printf("\n");
  const reception::DropCounters& d = r.drops;
  const struct {
    const char* cause;
    uint64_t count;
  } causes[] = {
      {"CRC failures", d.crcFailures},
      {"continuity breaks", d.continuityBreaks},
      {"duplicate packets", d.duplicates},
      {"scrambled", d.scrambled},
      {"transport errors", d.transportErrors},
      {"not IPv4", d.notIpv4},
      {"LLC/SNAP", d.llcSnap},
      {"too long", d.tooLong},
      {"address filtered", d.addressFiltered},
      {"bytes not synchronised", d.notSynchronised},
      {"batches refused", d.batchesRefused},
  };
  // Only the causes that happened; the rest were 0.
  std::string lost;
  for (const auto& c : causes) {
    if (c.count == 0) continue;
    lost += (lost.empty() ? " " : ", ") + std::string(c.cause) + " " + std::to_string(c.count);
  }
  if (r.overrunBytes != 0)
    lost += (lost.empty() ? " " : ", ") + std::string("ring overrun bytes ") +
            std::to_string(r.overrunBytes);
  std::printf("not delivered:%s\n", lost.empty() ? " nothing lost" : lost.c_str());
  if (r.framesDelivered == 0 && d.addressFiltered != 0) {
    std::printf("no section was for %s; sections were addressed to:",
                MacText(o.session.mac.data()).c_str());
    for (uint32_t i = 0; i < r.filteredSeen.count; ++i) {
      std::printf(" %s", MacText(r.filteredSeen.addresses[i]).c_str());
    }
    std::printf("%s (give one with --mac)\n",
                r.filteredSeen.count == reception::kSeenAddressSlots ? " ..." : "");
  }
}

int Receive(ReceiveVerbOptions& o) {
  if (o.pcap.empty() && o.tap.empty())
    return UsageError("receive needs --pcap FILE, --tap NAME or both");
  if (o.session.pids.empty()) o.session.pids.push_back(kDefaultPid);
  std::sort(o.session.pids.begin(), o.session.pids.end());
  o.session.pids.erase(std::unique(o.session.pids.begin(), o.session.pids.end()),
                       o.session.pids.end());
  if (o.session.pids.size() > kMostDataPids) {
    return UsageError("--pid: at most " + std::to_string(kMostDataPids) +
                      " PIDs at once (the library has a section buffer for each)");
  }
  // From before the outputs exist: a signal never finds a half-made capture.
  InterruptGuard guard;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  InputStream input;
  if (!OpenInput(o.input, o.udpIdleMs, cancel, &input)) return kExitFailed;
  if (!o.pcap.empty() && IsTheInput(o.pcap, input)) {
    return UsageError("--pcap " + o.pcap + " is the input file; it would be overwritten");
  }
  CaptureFile pcap;
  if (!o.pcap.empty() && !pcap.Open(o.pcap)) {
    std::fprintf(stderr, "kvdise: %s\n", pcap.error().c_str());
    return kExitFailed;
  }
  TapOutput tap;
  if (!o.tap.empty() && !tap.Open(o.tap, o.session.mac.data())) {
    std::fprintf(stderr, "kvdise: %s\n", tap.error().c_str());
    return kExitFailed;
  }
  if (!OpenSelectedReceiver()) return kExitFailed;
  const bool toPcap = !o.pcap.empty(), toTap = !o.tap.empty();
  const ReceiveResult r = RunReception(
      o.session, input.reader,
      [&](const reception::FrameBatch& batch, uint32_t count) {
        if (toPcap) pcap.Add(batch, count);
        for (uint32_t i = 0; toTap && i < count; ++i) tap.Write(batch.slots[i], batch.lengths[i]);
      },
      [&pcap] { return pcap.failed(); }, cancel);
  if (r.end == ReceiveEnd::NotStarted) return kExitFailed;
  const bool closed = pcap.Close();
  tap.Close();
  PrintSummary(o, r, pcap, tap);
  if (!closed) {
    std::fprintf(stderr, "kvdise: %s\n", pcap.error().c_str());
    return kExitFailed;
  }
  return r.end == ReceiveEnd::Interrupted ? kExitInterrupted : kExitOk;
}

Action DefineReceive(CLI::App& command) {
  auto o = std::make_shared<ReceiveVerbOptions>();
  AddPidOption(command, o->session.pids, "data PIDs to filter (default 0x200, as mpe-stream)");
  AddMacOption(command, o->session.mac,
               "the receiver's address: sections for it (and multicast) are delivered");
  command
      .add_option("--input", o->input,
                  "a transport-stream file, - for standard input, or udp://HOST:PORT")
      ->required()
      ->type_name("SOURCE");
  command.add_option("--pcap", o->pcap, "write the delivered frames to this pcap file")
      ->type_name("FILE");
  command.add_option("--tap", o->tap, "write them to this TAP interface (created when missing)")
      ->type_name("NAME");
  command
      .add_option("--rate", o->session.bitsPerSecond,
                  "play the input in real time at this bitrate (bit/s); 0: as fast as taken")
      ->transform(Within(0, 10000000000LL))
      ->capture_default_str();
  command.add_option("--duration", o->session.maxSeconds, "end the run after this many seconds")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, 1e7));
  command
      .add_option("--count", o->session.maxDatagrams,
                  "end the run once this many datagrams went out")
      ->transform(Within(1, 4000000000LL));
  command
      .add_option("--udp-idle", o->udpIdleMs,
                  "a UDP input ends this many ms after its last datagram; 0: only --duration, "
                  "--count or Ctrl-C end it")
      ->type_name("MS")
      ->transform(Within(0, 86400000))
      ->capture_default_str();
  AddProgressOptions(command, o->session.progress);
  AddReceiverOptions(command);
  command.footer(
      "Ctrl-C or SIGTERM ends the run cleanly: the pcap keeps every whole record and the\n"
      "summary is printed (exit code 130).");
  o->session.progress = Progress::Mode::Terminal;
  return [o] { return Receive(*o); };
}

const VerbRegistrar kReceive({"receive",
                              "play a transport stream through a receiver into a pcap or TAP",
                              DefineReceive});

}  // namespace
}  // namespace kvdise::cli

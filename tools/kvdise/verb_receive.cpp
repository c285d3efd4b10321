// kvdise receive: a transport stream through a simulated receiver into a
// pcap file and/or a TAP interface.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "capture_file.h"
#include "command.h"
#include "input_stream.h"
#include "interrupt.h"
#include "pid_tally.h"
#include "receive_session.h"
#include "rig_scene.h"
#include "stream_options.h"
#include "tap_output.h"

namespace kvdise::cli {
namespace {

// Without --rate, a TAP output is played at about a transponder's rate: frames
// handed to the kernel faster than a receiving socket reads them are dropped.
constexpr uint64_t kTapDefaultRate = 20000000;
constexpr const char* kStandardOutput = "-";

struct ReceiveVerbOptions {
  ReceiveOptions session;
  std::string input;
  std::string pcap;
  std::string tap;
  UdpWaits udp{3000, 0};
  bool json = false;
  bool failOnLoss = false;
  bool rateGiven = false;
};

// An output that is the input itself would destroy it when truncated.
bool IsTheInput(const std::string& path, const InputStream& input) {
  struct stat st {};
  const int found = path == kStandardOutput ? fstat(STDOUT_FILENO, &st) : stat(path.c_str(), &st);
  return input.isFile && found == 0 && st.st_dev == input.device && st.st_ino == input.inode;
}

const char* EndText(ReceiveEnd end, bool unheard) {
  switch (end) {
    case ReceiveEnd::InputEnded:
      return unheard ? "no datagram within --first-wait" : "the input ended";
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

struct Cause {
  const char* text;  // in the summary
  const char* key;   // in --json
  uint64_t count;
  bool loss;  // for --fail-on-loss: data for this receiver that did not arrive
};

// Everything not delivered, by cause. Sections for other addresses and
// repeated packets are not losses: nothing meant for this receiver is missing.
std::vector<Cause> Causes(const ReceiveResult& r, const TapOutput& tap) {
  const reception::DropCounters& d = r.drops;
  return {
      {"CRC failures", "crcFailures", d.crcFailures, true},
      {"continuity breaks", "continuityBreaks", d.continuityBreaks, true},
      {"duplicate packets", "duplicatePackets", d.duplicates, false},
      {"scrambled", "scrambled", d.scrambled, true},
      {"transport errors", "transportErrors", d.transportErrors, true},
      {"not IPv4", "notIpv4", d.notIpv4, true},
      {"LLC/SNAP", "llcSnap", d.llcSnap, true},
      {"too long", "tooLong", d.tooLong, true},
      {"address filtered", "addressFiltered", d.addressFiltered, false},
      {"bytes not synchronised", "bytesNotSynchronised", d.notSynchronised, true},
      {"batches refused", "batchesRefused", d.batchesRefused, true},
      {"ring overrun bytes", "ringOverrunBytes", r.overrunBytes, true},
      {"refused by the TAP interface", "tapRefused", tap.refused(), true},
  };
}

std::string PidText(uint16_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", pid);
  return text;
}

struct Summary {
  const ReceiveVerbOptions& o;
  const ReceiveResult& r;
  const CaptureFile& pcap;
  const TapOutput& tap;
  std::vector<PidFigures> pids;
  bool unheard;
};

void PrintSummary(std::FILE* to, const Summary& s) {
  const ReceiveVerbOptions& o = s.o;
  const ReceiveResult& r = s.r;
  std::fprintf(to, "read %llu bytes in %.2f s (%s); %llu datagrams delivered for %s",
               static_cast<unsigned long long>(r.bytesRead), r.seconds, EndText(r.end, s.unheard),
               static_cast<unsigned long long>(r.framesDelivered),
               MacText(o.session.mac.data()).c_str());
  if (!o.pcap.empty()) {
    std::fprintf(to, ", %llu written to %s", static_cast<unsigned long long>(s.pcap.records()),
                 o.pcap == kStandardOutput ? "standard output" : o.pcap.c_str());
  }
  if (!o.tap.empty())
    std::fprintf(to, ", %llu to %s", static_cast<unsigned long long>(s.tap.frames()),
                 o.tap.c_str());
  std::fprintf(to, "\n");
  // Only the causes that happened; the rest were 0.
  std::string lost;
  for (const Cause& c : Causes(r, s.tap)) {
    if (c.count == 0) continue;
    lost += (lost.empty() ? " " : ", ") + std::string(c.text) + " " + std::to_string(c.count);
  }
  std::fprintf(to, "not delivered:%s\n", lost.empty() ? " nothing lost" : lost.c_str());
  for (const PidFigures& p : s.pids) {
    std::fprintf(to,
                 "PID %s: %llu packets, %llu sections begun, %llu datagram sections, %llu "
                 "continuity breaks\n",
                 PidText(p.pid).c_str(), static_cast<unsigned long long>(p.packets),
                 static_cast<unsigned long long>(p.sections),
                 static_cast<unsigned long long>(p.datagramSections),
                 static_cast<unsigned long long>(p.continuityBreaks));
  }
  if (!o.tap.empty()) {
    std::fprintf(to,
                 "past %s the kernel drops what a receiving socket cannot take in time "
                 "(%s; --rate sets the pace)\n",
                 o.tap.c_str(),
                 o.session.bitsPerSecond == 0
                     ? "played as fast as the library took it"
                     : ("played at " + std::to_string(o.session.bitsPerSecond) + " bit/s").c_str());
  }
  if (r.framesDelivered == 0 && r.drops.addressFiltered != 0) {
    std::fprintf(to, "no section was for %s; sections were addressed to:",
                 MacText(o.session.mac.data()).c_str());
    for (uint32_t i = 0; i < r.filteredSeen.count; ++i) {
      std::fprintf(to, " %s", MacText(r.filteredSeen.addresses[i]).c_str());
    }
    std::fprintf(to, "%s (give one with --mac)\n",
                 r.filteredSeen.count == reception::kSeenAddressSlots ? " ..." : "");
  }
}

void PrintJsonSummary(std::FILE* to, const Summary& s) {
  const ReceiveVerbOptions& o = s.o;
  const ReceiveResult& r = s.r;
  nlohmann::ordered_json j;
  j["end"] = EndText(r.end, s.unheard);
  j["seconds"] = r.seconds;
  j["bytesRead"] = r.bytesRead;
  j["mac"] = MacText(o.session.mac.data());
  j["datagramsDelivered"] = r.framesDelivered;
  if (!o.pcap.empty()) j["pcap"] = {{"path", o.pcap}, {"records", s.pcap.records()}};
  if (!o.tap.empty()) {
    j["tap"] = {{"name", o.tap},
                {"frames", s.tap.frames()},
                {"refused", s.tap.refused()},
                {"bitsPerSecond", o.session.bitsPerSecond}};
  }
  nlohmann::ordered_json causes = nlohmann::ordered_json::object();
  for (const Cause& c : Causes(r, s.tap)) causes[c.key] = c.count;
  j["notDelivered"] = causes;
  nlohmann::ordered_json pids = nlohmann::ordered_json::array();
  for (const PidFigures& p : s.pids) {
    pids.push_back({{"pid", p.pid},
                    {"packets", p.packets},
                    {"sections", p.sections},
                    {"datagramSections", p.datagramSections},
                    {"continuityBreaks", p.continuityBreaks}});
  }
  j["pids"] = pids;
  nlohmann::ordered_json seen = nlohmann::ordered_json::array();
  for (uint32_t i = 0; i < r.filteredSeen.count; ++i)
    seen.push_back(MacText(r.filteredSeen.addresses[i]));
  j["filteredAddresses"] = seen;
  // One line, as every verb's --json object is.
  std::fprintf(to, "%s\n",
               j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// --fail-on-loss: empty when the run delivered and lost nothing; else why not.
std::string Loss(const ReceiveResult& r, const TapOutput& tap) {
  if (r.framesDelivered == 0) return "nothing was delivered";
  uint64_t lost = 0;
  for (const Cause& c : Causes(r, tap)) lost += c.loss ? c.count : 0;
  return lost == 0 ? "" : "something was lost (see the summary)";
}

int Receive(ReceiveVerbOptions& o) {
  if (o.pcap.empty() && o.tap.empty())
    return UsageError("receive needs --pcap FILE, --tap NAME or both");
  const std::string udpProblem = UdpSourceProblem(o.input);
  if (!udpProblem.empty()) return UsageError(udpProblem);
  if (o.input.rfind("udp://", 0) != 0 && o.udp.firstMs != 0)
    return UsageError("--first-wait is for a udp:// input");
  if (o.session.pids.empty()) o.session.pids.push_back(kDefaultPid);
  std::sort(o.session.pids.begin(), o.session.pids.end());
  o.session.pids.erase(std::unique(o.session.pids.begin(), o.session.pids.end()),
                       o.session.pids.end());
  if (o.session.pids.size() > kMostDataPids) {
    return UsageError("--pid: at most " + std::to_string(kMostDataPids) +
                      " PIDs at once (the library has a section buffer for each)");
  }
  if (!o.tap.empty() && !o.rateGiven) o.session.bitsPerSecond = kTapDefaultRate;
  // The capture on standard output: every line of ours goes to stderr.
  std::FILE* report = !o.pcap.empty() && IsStandardOutput(o.pcap) ? stderr : stdout;
  // From before the outputs exist: a signal never finds a half-made capture.
  InterruptGuard guard;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  InputStream input;
  if (!OpenInput(o.input, o.udp, cancel, &input))
    return Interrupted() ? kExitInterrupted : kExitFailed;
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
  auto tally = std::make_shared<PidTally>(o.session.pids);
  const bool toPcap = !o.pcap.empty(), toTap = !o.tap.empty();
  const ReceiveResult r = RunReception(
      o.session, PidTally::Counting(tally, input.reader),
      [&](const reception::FrameBatch& batch, uint32_t count) {
        if (toPcap) pcap.Add(batch, count);
        for (uint32_t i = 0; toTap && i < count; ++i) tap.Write(batch.slots[i], batch.lengths[i]);
      },
      [&pcap] { return pcap.failed(); }, cancel);
  if (r.end == ReceiveEnd::NotStarted) return kExitFailed;
  const bool closed = pcap.Close();
  tap.Close();
  const bool unheard = *input.unheard;
  const Summary summary{o, r, pcap, tap, tally->figures(), unheard};
  if (o.json)
    PrintJsonSummary(report, summary);
  else
    PrintSummary(report, summary);
  if (!closed) {
    std::fprintf(stderr, "kvdise: %s\n", pcap.error().c_str());
    return kExitFailed;
  }
  if (r.end == ReceiveEnd::Interrupted) return kExitInterrupted;
  if (unheard) {
    std::fprintf(stderr, "kvdise: no datagram arrived on %s within %u ms\n", o.input.c_str(),
                 o.udp.firstMs);
    return kExitFailed;
  }
  const std::string loss = o.failOnLoss ? Loss(r, tap) : "";
  if (!loss.empty()) {
    std::fprintf(stderr, "kvdise: --fail-on-loss: %s\n", loss.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

// Seconds as a finite decimal number within 0-1e7 ("nan" and "inf" are none).
CLI::Validator Seconds() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != 0 || !std::isfinite(value))
          return "'" + text + "' is not a number of seconds";
        if (value < 0 || value > 1e7) return text + " is outside 0-10000000";
        return std::string();
      },
      "0-10000000");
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
  command
      .add_option("--pcap", o->pcap,
                  "write the delivered frames to this pcap file; - for standard output")
      ->type_name("FILE");
  command.add_option("--tap", o->tap, "write them to this TAP interface (created when missing)")
      ->type_name("NAME");
  CLI::Option* rate =
      command
          .add_option("--rate", o->session.bitsPerSecond,
                      "play the input in real time at this bitrate (bit/s); 0: as fast as taken "
                      "(default 0, with --tap 20000000)")
          ->transform(Within(0, 10000000000LL));
  command.add_option("--duration", o->session.maxSeconds, "end the run after this many seconds")
      ->type_name("SECONDS")
      ->check(Seconds());
  command
      .add_option("--count", o->session.maxDatagrams,
                  "end the run once this many datagrams went out")
      ->transform(Within(1, 4000000000LL));
  command
      .add_option("--udp-idle", o->udp.idleMs,
                  "a UDP input ends this many ms after its last datagram; 0: only --duration, "
                  "--count or Ctrl-C end it")
      ->type_name("MS")
      ->transform(Within(0, 86400000))
      ->capture_default_str();
  command
      .add_option("--first-wait", o->udp.firstMs,
                  "a UDP input ends (exit 1) when no datagram came this many ms after it "
                  "opened; 0: it waits")
      ->type_name("MS")
      ->transform(Within(0, 86400000))
      ->capture_default_str();
  command.add_flag("--json", o->json, "the summary as one JSON object");
  command.add_flag("--fail-on-loss", o->failOnLoss,
                   "exit 1 when nothing was delivered or something for --mac was lost");
  AddProgressOptions(command, o->session.progress);
  AddReceiverOptions(command);
  command.footer(
      "Ctrl-C or SIGTERM ends the run cleanly: the pcap keeps every whole record and the\n"
      "summary is printed (exit code 130). With --pcap - the capture goes to standard\n"
      "output and the summary to stderr.");
  o->session.progress = Progress::Mode::Terminal;
  return [o, rate] {
    o->rateGiven = rate->count() > 0;
    return Receive(*o);
  };
}

const VerbRegistrar kReceive({"receive",
                              "play a transport stream through a receiver into a pcap or TAP",
                              DefineReceive});

}  // namespace
}  // namespace kvdise::cli

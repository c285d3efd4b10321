// kvdise mpe-stream: writes a generated MPE transport stream to a file or
// standard output, part by part, so that memory stays bounded whatever the
// count.
#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "command.h"
#include "interrupt.h"
#include "progress.h"
#include "stream_options.h"

namespace kvdise::cli {
namespace {

// Upper bound on the datagrams held in memory at once. Generate builds a part, writes it and drops
// it: the default count of 1000 is made as parts of 256, 256, 256 and 232.
constexpr uint32_t kDatagramsPerPart = 256;

struct MpeStreamOptions {
  std::string out;
  std::vector<uint16_t> pids;
  sim::MacAddress mac{};
  uint64_t count = 1000;
  uint32_t size = 1500;
  uint32_t packet = 188;
  std::string destination = "239.1.2.3";
  uint32_t port = 5000;
  Progress::Mode progress = Progress::Mode::Terminal;
};

// Writes all of `bytes`; false (errno set) on a short write.
bool WriteAll(std::FILE* file, const std::vector<uint8_t>& bytes) {
  // An empty vector counts as written, since fwrite returns 0 and the size is 0. A true result may
  // still leave bytes in stdio's buffer, so the caller has to check fclose as well.
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

int Generate(const MpeStreamOptions& o) {
  in_addr destination{};
  if (inet_pton(AF_INET, o.destination.c_str(), &destination) != 1) {
    return UsageError("--dest-ip '" + o.destination + "' is not an IPv4 address");
  }
  const std::vector<uint16_t> pids = o.pids.empty() ? std::vector<uint16_t>{kDefaultPid} : o.pids;
  // "-" is standard output; the summary then goes to stderr.
  const bool toStandardOutput = o.out == "-";
  const std::string name = toStandardOutput ? "standard output" : o.out;
  std::FILE* file = toStandardOutput ? stdout : std::fopen(o.out.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "kvdise: cannot create %s: %s\n", o.out.c_str(), std::strerror(errno));
    return kExitFailed;
  }
  InterruptGuard guard;
  Progress progress(o.progress);
  uint64_t made = 0, bytes = 0;
  bool ok = true;
  // Each part ends with every PID's continuity counter back at 0, so the
  // parts join into one continuous stream. One generator and one buffer
  // serve every part: their room is taken once.
  sim::MpeStreamGenerator gen;
  std::vector<uint8_t> stream;
  while (ok && made < o.count && !Interrupted()) {
    sim::MpeStreamOptions options;
    options.packetLength = static_cast<uint8_t>(o.packet);
    options.nullPacketEvery = 8;
    options.firstSequence = static_cast<uint32_t>(made);
    gen.Reset(options);
    const uint64_t part = std::min<uint64_t>(kDatagramsPerPart, o.count - made);
    for (uint64_t i = 0; i < part; ++i, ++made) {
      gen.AddDatagram(pids[made % pids.size()], o.mac, ntohl(destination.s_addr),
                      static_cast<uint16_t>(o.port), o.size);
    }
    gen.CloseContinuity();
    gen.TakeStream(&stream);
    ok = WriteAll(file, stream);
    bytes += stream.size();
    progress.Show(bytes, made, 0);
  }
  const int writeError = errno;
  const bool closed = toStandardOutput ? std::fflush(file) == 0 : std::fclose(file) == 0;
  progress.Finish();
  if (!ok || !closed) {
    // On standard output the tool's last check says it.
    if (toStandardOutput) return kExitFailed;
    std::fprintf(stderr, "kvdise: cannot write %s: %s\n", name.c_str(),
                 std::strerror(ok ? errno : writeError));
    return kExitFailed;
  }
  std::fprintf(
      IsStandardOutput(o.out) ? stderr : stdout,
      "%llu datagrams of %u bytes to %s:%u on %zu PID(s) for %s in %llu bytes written to %s\n",
      static_cast<unsigned long long>(made), o.size, o.destination.c_str(), o.port, pids.size(),
      MacText(o.mac.data()).c_str(), static_cast<unsigned long long>(bytes), name.c_str());
  return Interrupted() ? kExitInterrupted : kExitOk;
}

Action DefineMpeStream(CLI::App& command) {
  auto o = std::make_shared<MpeStreamOptions>();
  command.add_option("--out", o->out, "the transport-stream file to write; - for standard output")
      ->required()
      ->type_name("FILE");
  AddPidOption(command, o->pids, "PIDs the datagrams take in turn (default 0x200)");
  AddMacOption(command, o->mac, "destination MAC address of every section");
  command.add_option("--count", o->count, "datagrams")
      ->transform(Within(1, 1000000000))
      ->capture_default_str();
  command
      .add_option("--size", o->size,
                  "IPv4 datagram length in bytes, 28-4080 (receivers drop above 1500 as too long)")
      ->transform(Within(28, 4080))
      ->capture_default_str();
  command.add_option("--packet", o->packet, "transport packet length")
      ->check(CLI::IsMember({188u, 204u}))
      ->capture_default_str();
  command.add_option("--dest-ip", o->destination, "destination IPv4 address of the UDP datagrams")
      ->type_name("IP")
      ->capture_default_str();
  command.add_option("--port", o->port, "destination UDP port")
      ->transform(Within(1, 65535))
      ->capture_default_str();
  AddProgressOptions(command, o->progress);
  return [o] { return Generate(*o); };
}

const VerbRegistrar kMpeStream({"mpe-stream", "write a generated MPE transport stream",
                                DefineMpeStream});

}  // namespace
}  // namespace kvdise::cli

// kvdise mpe-stream: writes a generated MPE transport stream to a file, and
// the list of datagrams it carries to standard output.
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "receive_session.h"
#include "sim/mpe_stream_generator.h"

namespace kvdise::cli {
namespace {

int WriteMpeStream(const Args& args) {
  const std::string out = OptionValue(args, "--out");
  sim::MacAddress mac{};
  if (out.empty() || !ParseMac(OptionValue(args, "--mac", "02:00:00:00:00:01"), &mac)) {
    std::fprintf(stderr, "usage: kvdise mpe-stream --out FILE [--pid P ...] [--mac M] [--count N] "
                         "[--size BYTES] [--packet 188|204]\n");
    return 2;
  }
  std::vector<uint16_t> pids;
  for (const std::string& p : OptionValues(args, "--pid")) {
    pids.push_back(static_cast<uint16_t>(std::strtoul(p.c_str(), nullptr, 0)));
  }
  if (pids.empty()) pids.push_back(0x200);
  const unsigned long count = std::strtoul(OptionValue(args, "--count", "1000").c_str(), nullptr, 10);
  const unsigned long size = std::strtoul(OptionValue(args, "--size", "1500").c_str(), nullptr, 10);
  sim::MpeStreamOptions options;
  options.packetLength = OptionValue(args, "--packet", "188") == "204" ? 204 : 188;
  options.nullPacketEvery = 8;
  sim::MpeStreamGenerator gen(options);
  for (unsigned long i = 0; i < count; ++i) {
    gen.AddDatagram(pids[i % pids.size()], mac, 0xEF010203, 5000, size);
  }
  const std::vector<uint8_t> stream = gen.Finish();
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr || std::fwrite(stream.data(), 1, stream.size(), file) != stream.size()) {
    std::fprintf(stderr, "kvdise: cannot write %s\n", out.c_str());
    if (file != nullptr) std::fclose(file);
    return 1;
  }
  std::fclose(file);
  std::printf("%zu datagrams of %lu bytes on %zu PID(s) in %zu bytes written to %s\n",
              gen.datagrams().size(), size, pids.size(), stream.size(), out.c_str());
  return 0;
}

const CommandRegistrar kMpeStream({"mpe-stream",
                                   "--out FILE [--pid P ...] [--mac M] [--count N] [--size BYTES] "
                                   "[--packet 188|204]",
                                   "write a generated MPE transport stream", WriteMpeStream});

}  // namespace
}  // namespace kvdise::cli

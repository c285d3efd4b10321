// The demo's reception step: a generated MPE stream through the PCI card.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "capture_file.h"
#include "command.h"
#include "kvdise/kvdise.h"
#include "receive_session.h"
#include "rig_scene.h"

namespace kvdise::cli {
namespace {

bool ReceiveGeneratedStream() {
  if (!OpenSelectedReceiver()) return false;
  const sim::MacAddress ours = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const sim::MacAddress multicast = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
  sim::MpeStreamOptions streamOptions;
  streamOptions.nullPacketEvery = 4;
  sim::MpeStreamGenerator gen(streamOptions);
  for (int i = 0; i < 300; ++i) {
    gen.AddDatagram(i % 2 == 0 ? 0x200 : 0x201, i % 3 == 0 ? multicast : ours, 0xEF010203,
                    static_cast<uint16_t>(5000 + i % 4), 100 + (i * 37) % 1400);
  }
  auto stream = std::make_shared<const std::vector<uint8_t>>(gen.Finish());
  ReceiveOptions options;
  options.pids = {0x200, 0x201};
  options.mac = ours;
  const std::string path = (std::filesystem::temp_directory_path() / "kvdise-demo.pcap").string();
  CaptureFile pcap;
  if (!pcap.Open(path)) {
    std::printf("%s\n", pcap.error().c_str());
    return false;
  }
  const ReceiveResult r = RunReception(
      options, sim::SimBroadcastSource::FromBytes(stream),
      [&pcap](const reception::FrameBatch& batch, uint32_t count) { pcap.Add(batch, count); },
      nullptr, nullptr);
  const bool written = pcap.Close();
  std::printf("generated %zu datagrams on PIDs 0x200 and 0x201 (%zu bytes of transport stream)\n",
              gen.datagrams().size(), stream->size());
  std::printf("the virtual NIC received %llu frames in %u deliveries; %u sections accepted\n",
              static_cast<unsigned long long>(r.framesDelivered), r.stats[6], r.stats[10]);
  std::printf("pcap written to %s (open it with Wireshark or tshark -r)\n", path.c_str());
  ReleaseReceiver();
  return written && r.end == ReceiveEnd::InputEnded && r.framesDelivered == gen.datagrams().size();
}

const DemoStepRegistrar kStep({40, "Data-broadcast reception", ReceiveGeneratedStream});

}  // namespace
}  // namespace kvdise::cli

// The demo's BDA step: the rig's BDA tuner opened through its filter graph,
// tuned through its control interfaces, and a generated MPE stream received
// through the sink filter, the SampleRing and the pump.
#include <cstdio>
#include <memory>

#include "command.h"
#include "kvdise/kvdise.h"
#include "receive_session.h"
#include "rig_scene.h"
#include "signal_display.h"
#include "stream_options.h"
#include "tune_options.h"

namespace kvdise::cli {
namespace {

bool ShowBdaReceiver() {
  if (!OpenFirstReceiverOfFamily(3)) return false;
  const KvDeviceInfoBlock* info = GetBDADeviceInfo();
  uint32_t standard = 0;
  epGetDeviceType(&standard);
  uint8_t address[6] = {};
  GetMACAddr(address);
  std::printf("\"%s\" open: graph built, device information \"%s\" read through the tunnel\n",
              kRigBdaTunerName, info != nullptr ? info->name : "");
  std::printf("    device type %u, reception standard %u (1 DVB-S), hardware address %s\n",
              GetDeviceType(), standard, MacText(address).c_str());

  TuneOptions tune;
  tune.call = TuneCall::AnyFamily;  // LockChannel3 hands a BDA receiver to its own tune, twice
  tune.frequency = 11720;
  tune.symbolRate = 27500;
  tune.horizontal = true;
  const uint32_t locked = RunTune(tune, false);
  std::printf("    %s\n", SignalText(ReadSignal()).c_str());

  const sim::MacAddress ours = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  sim::MpeStreamGenerator gen;
  for (int i = 0; i < 200; ++i) {
    gen.AddDatagram(kDefaultPid, ours, 0xEF010203, 5000, 100 + (i * 53) % 1400);
  }
  auto stream = std::make_shared<const std::vector<uint8_t>>(gen.Finish());
  ReceiveOptions options;
  options.pids = {kDefaultPid};
  options.mac = ours;
  const ReceiveResult r =
      RunReception(options, sim::SimBroadcastSource::FromBytes(stream), nullptr, nullptr, nullptr);
  std::printf(
      "the tuner streamed %llu bytes into the sink; the pump read them from the "
      "SampleRing and the virtual NIC received %llu of %zu datagrams\n",
      static_cast<unsigned long long>(r.bytesRead),
      static_cast<unsigned long long>(r.framesDelivered), gen.datagrams().size());
  ReleaseReceiver();
  return locked == 0 && r.end == ReceiveEnd::InputEnded &&
         r.framesDelivered == gen.datagrams().size();
}

const DemoStepRegistrar kStep({45, "The BDA receiver: tuned and receiving", ShowBdaReceiver});

}  // namespace
}  // namespace kvdise::cli

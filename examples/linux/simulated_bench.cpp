// Linux only. libkvdise.so runs on a simulated bench (sim/scene.h), which is
// empty until a host puts receivers on it; this file does that before main()
// runs, so that receive_frames.c finds what it finds on Windows: a PCI card
// on the unnumbered devices, dish 1 behind a universal LNB that receives
// 11720 MHz H at 27500 ksym/s, the virtual NIC, and in the card's receive
// ring a broadcast of KVDISE_BENCH_DATAGRAMS datagrams (default 100) on PID
// 100 for 02:00:00:00:00:01. Nothing of it exists on Windows, where the
// real receivers are used.
#include <cstdlib>
#include <memory>
#include <vector>

#include "sim/mpe_stream_generator.h"
#include "sim/scene.h"
#include "sim/sim_broadcast_source.h"
#include "sim/sim_receive_ring.h"
#include "sim/sim_tuner.h"

namespace {

using kvdise::sim::SimTuner;

constexpr uint16_t kPid = 100;
const kvdise::sim::MacAddress kAddress = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

struct Bench {
  std::unique_ptr<kvdise::sim::SimReceiveRing> ring;
  std::unique_ptr<kvdise::sim::SimBroadcastSource> broadcast;

  Bench() {
    kvdise::sim::Scene& scene = kvdise::sim::DefaultScene();
    kvdise::sim::SimPciCard& card = scene.AddPciCard(-1);
    card.SetModelCode("SKY-KA");
    scene.AddVirtualNic();

    // 11720 MHz through the universal LNB's 10600 MHz oscillator: 1120 MHz IF.
    // The card's status reply: quality word 0x1100, status 0xA0, strength 74.
    SimTuner tuner(scene.clock());
    tuner.AddSatellite(11720 - 10600, 27500, true, {0, 0, 0, 0x11, 0x00, 0xA0, 74, 0x00, 0});
    tuner.AttachTo(card);
    const auto root = kvdise::platform::RegistryRoot::CurrentUser;
    scene.platform().SetRegistryU32(root, "SOFTWARE\\LM-RX\\Kestro\\Dish1", "LNB", 1);
    scene.platform().SetRegistryU32(root, "SOFTWARE\\LM-RX\\Kestro\\LNB1", "LNB Enable", 1);
    scene.platform().SetRegistryU32(root, "SOFTWARE\\LM-RX\\Kestro\\LNB1", "LNB Type", 1);

    const char* wanted = std::getenv("KVDISE_BENCH_DATAGRAMS");
    const int datagrams = wanted != nullptr ? std::atoi(wanted) : 100;
    kvdise::sim::MpeStreamGenerator generator;
    for (int i = 0; i < datagrams; ++i) {
      generator.AddDatagram(kPid, kAddress, 0xEF010203, 1234, 200 + (i * 37) % 1001);
    }
    ring = kvdise::sim::SimReceiveRing::ForPciCard(card);
    // The pump's idle polls wait for bytes instead of spinning on the bench's clock.
    ring->WaitWhenEmpty(5);
    broadcast = std::make_unique<kvdise::sim::SimBroadcastSource>(
        *ring, kvdise::sim::SimBroadcastSource::FromBytes(
                   std::make_shared<const std::vector<uint8_t>>(generator.Finish())));
    broadcast->Start();
  }
  ~Bench() { broadcast->Stop(); }
};

const Bench bench;

}  // namespace

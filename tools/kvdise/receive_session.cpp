#include "receive_session.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "interrupt.h"
#include "kvdise/kvdise.h"
#include "rig_scene.h"

namespace kvdise::cli {
namespace {

// How long a write-position poll waits for bytes before the pump polls again.
constexpr uint32_t kRingIdleWaitMs = 2;
// How often the run looks at its bounds.
constexpr auto kWatchInterval = std::chrono::milliseconds(1);

// The rig's receive rings live as long as the process.
struct RigRings {
  std::unique_ptr<sim::SimReceiveRing> pci;
  std::unique_ptr<sim::SimReceiveRing> usbDvbS;
  std::unique_ptr<sim::SimReceiveRing> usbDvbT;
};

RigRings& Rings() {
  static auto* rings = new RigRings();
  return *rings;
}

void AttachRings(sim::Scene& scene) {
  if (auto* card = scene.pci_card()) Rings().pci = sim::SimReceiveRing::ForPciCard(*card);
  if (auto* box = scene.usb_dvbs()) Rings().usbDvbS = sim::SimReceiveRing::ForUsbBox(*box);
  if (auto* box = scene.usb_dvbt()) Rings().usbDvbT = sim::SimReceiveRing::ForUsbBox(*box);
  for (auto* ring : {Rings().pci.get(), Rings().usbDvbS.get(), Rings().usbDvbT.get()}) {
    if (ring != nullptr) ring->WaitWhenEmpty(kRingIdleWaitMs);
  }
}

const RigSetupRegistrar kRings(AttachRings);

// A long recording makes millions of requests: keep no log of them.
void StopRequestLogs(sim::SimVirtualNic& nic) {
  nic.RecordFrames(false);
  nic.device().KeepLog(false);
  if (auto* card = Rig().pci_card()) card->audio().KeepLog(false);
  if (auto* box = Rig().usb_dvbs()) box->device().KeepLog(false);
  if (auto* box = Rig().usb_dvbt()) box->device().KeepLog(false);
}

}  // namespace

sim::SimReceiveRing* CurrentReceiveRing() {
  switch (GetDeviceType()) {
    case 1:
      return Rings().usbDvbS.get();
    case 2:
      return Rings().usbDvbT.get();
    case 3:
      return nullptr;
    default:
      return Rings().pci.get();
  }
}

ReceiveResult RunReception(const ReceiveOptions& options, sim::SimBroadcastSource::Reader input,
                           FrameOutput output, std::function<bool()> outputFailed,
                           std::shared_ptr<std::atomic<bool>> cancel) {
  ReceiveResult result;
  sim::SimReceiveRing* ring = CurrentReceiveRing();
  sim::SimVirtualNic* nic = Rig().virtual_nic();
  if (ring == nullptr || nic == nullptr) {
    std::fprintf(stderr, "kvdise: this receiver has no simulated receive ring\n");
    return result;
  }
  StopRequestLogs(*nic);
  // Frames past the bound are not handed on, so a count is exact.
  auto out = std::make_shared<std::atomic<uint64_t>>(0);
  const uint64_t most = options.maxDatagrams;
  nic->SetFrameSink([out, most, output](const uint8_t* frame, uint32_t length) {
    if (most != 0 && out->load(std::memory_order_relaxed) >= most) return;
    out->fetch_add(1, std::memory_order_relaxed);
    if (output) output(frame, length);
  });
  const uint64_t framesBefore = nic->frame_count();
  for (uint16_t pid : options.pids) {
    if (epAddPid(pid) != 0) std::fprintf(stderr, "kvdise: PID %u not filtered\n", pid);
  }
  if (epSetFilterMAC(options.mac.data()) != 0 || epStartFilter() != 0) {
    std::fprintf(stderr, "kvdise: the data pump did not start\n");
    nic->SetFrameSink(nullptr);
    return result;
  }
  if (options.bitsPerSecond != 0) Rig().clock().set_mode(sim::SimClock::Mode::Real);
  InterruptGuard guard;
  Progress progress(options.progress);
  sim::SimBroadcastSource source(*ring, std::move(input), options.bitsPerSecond);
  source.Start();
  result.end = ReceiveEnd::InputEnded;
  // The input ends; then the pump gets what is still in the ring.
  while (!source.finished() || !ring->Drained()) {
    std::this_thread::sleep_for(kWatchInterval);
    if (Interrupted())
      result.end = ReceiveEnd::Interrupted;
    else if (outputFailed && outputFailed())
      result.end = ReceiveEnd::OutputFailed;
    else if (most != 0 && out->load() >= most)
      result.end = ReceiveEnd::CountReached;
    else if (options.maxSeconds > 0 && progress.seconds() >= options.maxSeconds)
      result.end = ReceiveEnd::DurationReached;
    if (result.end != ReceiveEnd::InputEnded) break;
    progress.Show(source.bytes_read(), nic->frame_count() - framesBefore, 0);
  }
  if (cancel) *cancel = true;
  source.Stop();
  StopFilter();  // every completed section went out with its chunk
  result.seconds = progress.seconds();
  progress.Finish();
  nic->SetFrameSink(nullptr);
  result.bytesRead = source.bytes_read();
  result.framesDelivered = nic->frame_count() - framesBefore;
  result.framesOut = out->load();
  result.overrunBytes = ring->overrun_bytes();
  GetStatsCounters(result.stats);
  reception::ReadDropCounters(&result.drops, &result.filteredSeen);
  for (uint16_t pid : options.pids) epDelPid(pid);
  Rig().clock().set_mode(sim::SimClock::Mode::Virtual);
  return result;
}

}  // namespace kvdise::cli

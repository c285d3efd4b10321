#include "receive_session.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "device/connection.h"
#include "interrupt.h"
#include "kvdise/kvdise.h"
#include "reception/sample_ring.h"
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

// What plays the input into the open receiver.
class Feed {
 public:
  virtual ~Feed() = default;
  // The input ended and the pump was handed every byte of it.
  virtual bool Done() const = 0;
  virtual uint64_t BytesRead() const = 0;
  virtual uint64_t OverrunBytes() const = 0;
  virtual void Stop() = 0;  // also before the input ends
};

// A broadcast source writing a legacy receiver's driver ring.
class RingFeed : public Feed {
 public:
  RingFeed(sim::SimReceiveRing& ring, sim::SimBroadcastSource::Reader input, uint64_t rate)
      : ring_(ring), source_(ring, std::move(input), rate) {
    source_.Start();
  }
  bool Done() const override { return source_.finished() && ring_.Drained(); }
  uint64_t BytesRead() const override { return source_.bytes_read(); }
  uint64_t OverrunBytes() const override { return ring_.overrun_bytes(); }
  void Stop() override { source_.Stop(); }

 private:
  sim::SimReceiveRing& ring_;
  sim::SimBroadcastSource source_;
};

// The BDA tuner's streaming thread handing samples to the library's sink,
// which writes the SampleRing. The tuner holds a sample back while the pump
// has not yet read the bytes it would overwrite (or while the ring is held),
// so that a recording played faster than broadcast loses nothing.
class BdaFeed : public Feed {
 public:
  static constexpr uint32_t kSampleBytes = 188 * 56;

  BdaFeed(sim::SimBdaTuner& tuner, reception::SampleRing& ring,
          sim::SimBroadcastSource::Reader input, uint64_t rate)
      : tuner_(tuner), ring_(ring), before_(tuner.bytes_delivered()) {
    reception::SampleRing* r = &ring_;
    tuner_.SetStream(
        std::move(input), {kSampleBytes}, [r] { return HasRoom(*r); }, rate);
  }
  ~BdaFeed() override { Stop(); }
  bool Done() const override {
    return tuner_.stream_finished() && ring_.readPosition.load() == ring_.writePosition.load();
  }
  uint64_t BytesRead() const override { return tuner_.bytes_delivered() - before_; }
  uint64_t OverrunBytes() const override { return 0; }  // the tuner waits for room instead
  void Stop() override { tuner_.SetStream(nullptr, {}); }

 private:
  static bool HasRoom(const reception::SampleRing& ring) {
    if (ring.paused.load() != 0) return false;
    const uint32_t written = ring.writePosition.load(), read = ring.readPosition.load();
    const uint32_t unread = written >= read ? written - read : ring.size - (read - written);
    // A full ring would read as an empty one: one byte always stays free.
    return ring.size - 1 - unread >= kSampleBytes;
  }

  sim::SimBdaTuner& tuner_;
  reception::SampleRing& ring_;
  uint64_t before_;
};

// Where the open receiver's stream goes: false (with a message) when nowhere.
bool CanFeed() {
  if (GetDeviceType() == 3) {
    if (device::g_connection.sampleRing != nullptr) return true;
    std::fprintf(stderr, "kvdise: the BDA receiver has no sample ring (its graph is not built)\n");
    return false;
  }
  if (CurrentReceiveRing() != nullptr) return true;
  std::fprintf(stderr, "kvdise: this receiver has no simulated receive ring\n");
  return false;
}

// The feed for the open receiver, once CanFeed said yes.
std::unique_ptr<Feed> FeedFor(sim::SimBroadcastSource::Reader input, uint64_t rate) {
  if (GetDeviceType() == 3) {
    return std::make_unique<BdaFeed>(RigBdaTuner(), *device::g_connection.sampleRing,
                                     std::move(input), rate);
  }
  return std::make_unique<RingFeed>(*CurrentReceiveRing(), std::move(input), rate);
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
  sim::SimVirtualNic* nic = Rig().virtual_nic();
  if (nic == nullptr || !CanFeed()) return result;
  const bool bda = GetDeviceType() == 3;
  StopRequestLogs(*nic);
  // Frames past the bound are not handed on, so a count is exact.
  auto out = std::make_shared<std::atomic<uint64_t>>(0);
  const uint64_t most = options.maxDatagrams;
  nic->SetFrameSink([out, most, output](const reception::FrameBatch& batch) {
    // Only this thread counts: a plain store, no locked add per batch.
    const uint64_t sent = out->load(std::memory_order_relaxed);
    uint32_t count = batch.count;
    if (most != 0 && sent + count > most)
      count = sent >= most ? 0 : static_cast<uint32_t>(most - sent);
    if (count == 0) return;
    out->store(sent + count, std::memory_order_relaxed);
    if (output) output(batch, count);
  });
  const uint64_t framesBefore = nic->frame_count();
  for (size_t i = 0; i < options.pids.size(); ++i) {
    if (epAddPid(options.pids[i]) == 0) continue;
    std::fprintf(stderr, "kvdise: the library refused to filter PID %u\n", options.pids[i]);
    for (size_t j = 0; j < i; ++j) epDelPid(options.pids[j]);
    nic->SetFrameSink(nullptr);
    return result;
  }
  if (epSetFilterMAC(options.mac.data()) != 0 || epStartFilter() != 0) {
    std::fprintf(stderr, "kvdise: the data pump did not start\n");
    nic->SetFrameSink(nullptr);
    return result;
  }
  // The pump's empty polls sleep: on a BDA receiver nothing else holds them
  // back, so they take real time there.
  if (options.bitsPerSecond != 0 || bda) Rig().clock().set_mode(sim::SimClock::Mode::Real);
  InterruptGuard guard;
  Progress progress(options.progress);
  std::unique_ptr<Feed> feed = FeedFor(std::move(input), options.bitsPerSecond);
  // The input ends; then the pump gets what is still in the ring. A bound
  // ends the run before that; which one is decided once the pump stopped.
  bool durationReached = false;
  while (!feed->Done()) {
    std::this_thread::sleep_for(kWatchInterval);
    if (Interrupted() || (outputFailed && outputFailed()) || (most != 0 && out->load() >= most))
      break;
    if (options.maxSeconds > 0 && progress.seconds() >= options.maxSeconds) {
      durationReached = true;
      break;
    }
    progress.Show(feed->BytesRead(), nic->frame_count() - framesBefore, 0);
  }
  if (cancel) *cancel = true;
  feed->Stop();
  // Nothing more comes: a write-position request waiting for bytes would
  // only hold the pump's stop back.
  sim::SimReceiveRing* ring = CurrentReceiveRing();
  if (ring != nullptr) ring->WaitWhenEmpty(0);
  StopFilter();  // every completed section went out with its chunk
  if (ring != nullptr) ring->WaitWhenEmpty(kRingIdleWaitMs);
  // From what happened, not from which check saw it first: an input read
  // and drained within one watch interval still reached its count.
  if (Interrupted())
    result.end = ReceiveEnd::Interrupted;
  else if (outputFailed && outputFailed())
    result.end = ReceiveEnd::OutputFailed;
  else if (most != 0 && out->load() >= most)
    result.end = ReceiveEnd::CountReached;
  else if (durationReached)
    result.end = ReceiveEnd::DurationReached;
  else
    result.end = ReceiveEnd::InputEnded;
  result.seconds = progress.seconds();
  progress.Finish();
  nic->SetFrameSink(nullptr);
  result.bytesRead = feed->BytesRead();
  result.framesDelivered = nic->frame_count() - framesBefore;
  result.framesOut = out->load();
  result.overrunBytes = feed->OverrunBytes();
  GetStatsCounters(result.stats);
  reception::ReadDropCounters(&result.drops, &result.filteredSeen);
  for (uint16_t pid : options.pids) epDelPid(pid);
  Rig().clock().set_mode(sim::SimClock::Mode::Virtual);
  return result;
}

}  // namespace kvdise::cli

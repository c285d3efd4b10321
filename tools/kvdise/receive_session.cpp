#include "receive_session.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "rig_scene.h"
#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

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

void AttachRings(sim::Scene& scene, const Args&) {
  if (auto* card = scene.pci_card()) Rings().pci = sim::SimReceiveRing::ForPciCard(*card);
  if (auto* box = scene.usb_dvbs()) Rings().usbDvbS = sim::SimReceiveRing::ForUsbBox(*box);
  if (auto* box = scene.usb_dvbt()) Rings().usbDvbT = sim::SimReceiveRing::ForUsbBox(*box);
}

const RigSetupRegistrar kRings(AttachRings);

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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

bool ParseMac(const std::string& text, sim::MacAddress* mac) {
  unsigned b[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) {
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    if (b[i] > 0xFF) return false;
    (*mac)[i] = static_cast<uint8_t>(b[i]);
  }
  return true;
}

ReceiveResult RunReception(const ReceiveOptions& options, sim::SimBroadcastSource::Reader input) {
  ReceiveResult result;
  sim::SimReceiveRing* ring = CurrentReceiveRing();
  sim::SimVirtualNic* nic = Rig().virtual_nic();
  if (ring == nullptr || nic == nullptr) {
    std::fprintf(stderr, "kvdise: this receiver has no simulated receive ring\n");
    return result;
  }
  nic->RecordFrames(false);
  // A long recording makes millions of requests: keep no log of them.
  nic->device().KeepLog(false);
  if (auto* card = Rig().pci_card()) card->audio().KeepLog(false);
  if (auto* box = Rig().usb_dvbs()) box->device().KeepLog(false);
  if (auto* box = Rig().usb_dvbt()) box->device().KeepLog(false);
  if (!options.pcapPath.empty() && !nic->OpenPcap(options.pcapPath)) {
    std::fprintf(stderr, "kvdise: cannot write %s\n", options.pcapPath.c_str());
    return result;
  }
  const uint64_t framesBefore = nic->frame_count();
  for (uint16_t pid : options.pids) {
    if (epAddPid(pid) != 0) std::fprintf(stderr, "kvdise: PID %u not filtered\n", pid);
  }
  if (epSetFilterMAC(options.mac.data()) != 0 || epStartFilter() != 0) {
    std::fprintf(stderr, "kvdise: the data pump did not start\n");
    nic->ClosePcap();
    return result;
  }
  if (options.bitsPerSecond != 0) Rig().clock().set_mode(sim::SimClock::Mode::Real);
  sim::SimBroadcastSource source(*ring, std::move(input), options.bitsPerSecond);
  const auto start = std::chrono::steady_clock::now();
  source.Start();
  auto lastShown = start;
  // The input ends; then the pump gets what is still in the ring.
  while (!source.finished() || !ring->Drained()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (options.showProgress && Seconds(lastShown) >= 1.0) {
      lastShown = std::chrono::steady_clock::now();
      const double s = Seconds(start);
      std::fprintf(stderr, "  %.1f s: %llu bytes read, %llu datagrams delivered, %.1f Mbit/s\n", s,
                   static_cast<unsigned long long>(source.bytes_read()),
                   static_cast<unsigned long long>(nic->frame_count() - framesBefore),
                   source.bytes_read() * 8.0 / s / 1e6);
    }
  }
  source.Stop();
  StopFilter();  // also delivers nothing more: every completed section went out with its chunk
  result.bytesRead = source.bytes_read();
  result.framesDelivered = nic->frame_count() - framesBefore;
  result.overrunBytes = ring->overrun_bytes();
  GetStatsCounters(result.stats);
  result.ok = nic->ClosePcap();
  Rig().clock().set_mode(sim::SimClock::Mode::Virtual);
  return result;
}

}  // namespace kvdise::cli

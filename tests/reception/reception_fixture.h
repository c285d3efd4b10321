// Reception scenarios: an open PCI card (or USB box) with its receive ring
// and the virtual NIC's frame recorder.
#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "device/connection.h"
#include "reception/data_pump.h"
#include "reception/reception_context.h"
#include "sim/mpe_stream_generator.h"
#include "sim/sim_receive_ring.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {

inline constexpr sim::MacAddress kOurMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline constexpr sim::MacAddress kOtherMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
inline constexpr sim::MacAddress kMulticastMac = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
inline constexpr sim::MacAddress kBroadcastPrefixMac = {0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56};
inline constexpr uint32_t kDestinationIp = 0xEF010203;  // 239.1.2.3

class ReceptionTest : public SimTest {
 protected:
  void TearDown() override {
    api::ReleaseEverythingForTest();  // the pump ends before its ring goes
    if (pump_ != nullptr) reception::DestroyPumpState(pump_);
    ring_.reset();
    SimTest::TearDown();
  }

  // Opens the PCI card with its ring and the virtual NIC.
  void OpenPciCard() {
    sim::SimPciCard& card = scene().AddPciCard();
    scene().AddVirtualNic();
    ring_ = sim::SimReceiveRing::ForPciCard(card);
    SelectRecord(0, device::kFamilyPci, -1);
    ASSERT_EQ(InitDise(), 0u);
  }

  reception::ReceptionContext* context() { return device::g_connection.reception; }
  sim::SimVirtualNic& nic() { return *scene().virtual_nic(); }
  sim::SimReceiveRing& ring() { return *ring_; }

  void Filter(uint16_t pid, const sim::MacAddress& mac = kOurMac) {
    ASSERT_EQ(epAddPid(pid), 0u);
    ASSERT_EQ(SetFilterMAC(mac.data()), 0u);
  }

  // The pump's chunk handling without its thread.
  void Scan(const std::vector<uint8_t>& bytes) {
    if (pump_ == nullptr) pump_ = reception::CreatePumpState(context());
    reception::RefreshFilterAddress(pump_);
    reception::ScanChunk(pump_, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  reception::PumpState* pump() { return pump_; }

  // The frame the virtual NIC must get for a datagram.
  static std::vector<uint8_t> ExpectedFrame(const sim::CarriedDatagram& d) {
    std::vector<uint8_t> f(d.destination.begin(), d.destination.end());
    f.insert(f.end(), 6, 0xFF);
    f.push_back(0x08);
    f.push_back(0x00);
    f.insert(f.end(), d.datagram.begin(), d.datagram.end());
    if (f.size() < 60) f.resize(60, 0);
    return f;
  }

  // Plays bytes into the ring through a running pump and waits until it has
  // been handed them all (every frame they carry is then delivered).
  void Play(const std::vector<uint8_t>& bytes) {
    const auto size = static_cast<uint32_t>(bytes.size());
    for (uint32_t played = 0; played < size;) {
      ASSERT_TRUE(WaitUntil([this] { return ring_->mapped() && ring_->Free() > 0; }))
          << "no room in the ring after " << played << " of " << size << " bytes played (mapped "
          << ring_->mapped() << ", " << ring_->begin_count() << " begin reading)";
      played += ring_->Write(bytes.data() + played, size - played);
    }
    ASSERT_TRUE(WaitUntil([this] { return ring_->Drained(); }))
        << "the pump was not handed the " << size << " bytes played (mapped " << ring_->mapped()
        << ", " << ring_->written_bytes() << " bytes written in all)";
  }

  std::unique_ptr<sim::SimReceiveRing> ring_;
  reception::PumpState* pump_ = nullptr;
};

}  // namespace kvdise::testing

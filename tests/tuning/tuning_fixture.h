// Scenarios on an opened receiver with a simulated tuner behind its driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/connection.h"
#include "sim/sim_tuner.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {

class TuningTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    tuner_ = std::make_unique<sim::SimTuner>(scene().clock());
  }

  sim::SimTuner& tuner() { return *tuner_; }

  // Opens a PCI card answering `model`; InitDise identifies it.
  sim::SimPciCard& OpenPciCard(const std::string& model) {
    sim::SimPciCard& card = scene().AddPciCard();
    card.SetModelCode(model);
    scene().AddVirtualNic();
    tuner_->AttachTo(card);
    SelectRecord(0, device::kFamilyPci, -1);
    EXPECT_EQ(InitDise(), 0u);
    card.video().ClearLog();
    return card;
  }

  // Opens a USB box; `identify` runs GetCIInfo, which sets the box's model flags.
  sim::SimUsbBox& OpenUsbBox(sim::SimUsbBox::Kind kind, bool identify = true) {
    sim::SimUsbBox& box =
        kind == sim::SimUsbBox::Kind::DvbS ? scene().AddUsbDvbS() : scene().AddUsbDvbT();
    tuner_->AttachTo(box);
    SelectRecord(
        0, kind == sim::SimUsbBox::Kind::DvbS ? device::kFamilyUsbDvbS : device::kFamilyUsbDvbT, 0);
    EXPECT_EQ(InitDise(), 0u);
    if (identify) GetCIInfo();
    box.device().ClearLog();
    return box;
  }

  uint32_t Elapsed(uint32_t since) { return scene().clock().TickCount() - since; }

  // The hex of every request with `code` on `device`, in order.
  static std::vector<std::string> Sent(const sim::SimDevice& device, uint32_t code) {
    std::vector<std::string> out;
    for (const sim::Request& r : device.RequestsWithCode(code)) out.push_back(Hex(r.input));
    return out;
  }

 private:
  std::unique_ptr<sim::SimTuner> tuner_;
};

}  // namespace kvdise::testing

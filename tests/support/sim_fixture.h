// Every scenario test starts from a freshly loaded library on a new scene.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/process_state.h"
#include "kvdise/kvdise.h"
#include "sim/scene.h"

namespace kvdise::testing {

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<sim::Scene>();
    scene_->Install();
    api::ResetProcessState();
    // The test's thread stands for the host: virtual time does not run on
    // while it works (WaitUntil waits outside it).
    scene_->clock().JoinCurrentThread();
  }

  // Every test proves that, once the process state is released, nothing it
  // opened stays open.
  void TearDown() override {
    api::ReleaseEverythingForTest();
    scene_->clock().ThreadLeaves();
    ExpectNothingOpen();
    scene_.reset();
  }

  // No driver handle or reception context in the connection, no pump thread
  // recorded, and every object the platform counts given back.
  void ExpectNothingOpen();

  // Waits in real time for what the pump and the simulated streams do in
  // their own time, outside simulated time so that theirs runs on meanwhile;
  // the limit only bounds a failure.
  template <typename Condition>
  static bool WaitUntil(Condition condition, int realMs = 20000) {
    sim::SimClock::Outside waiting;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  sim::Scene& scene() { return *scene_; }
  sim::SimPlatform& os() { return scene_->platform(); }

  // Selects `index` without opening it, as a host's earlier enumeration would.
  static void SelectRecord(uint32_t index, uint32_t family, int32_t number);

 private:
  std::unique_ptr<sim::Scene> scene_;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values);
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace kvdise::testing

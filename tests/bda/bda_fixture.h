// Scenarios on the simulated BDA world: a fresh scene, a BdaReceiver made on
// it, and checks that what a build or teardown took was given back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bda/bda_receiver.h"
#include "sim/bda/sim_bda_world.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {

// The graph objects a receiver holds while it exists: the running-object
// table, the graph twice (as builder and media control) and the capture builder.
inline constexpr int kGraphObjectReferences = 4;

inline constexpr char kDvbSName[] = "Brandoria DVB-S2 Tuner";
inline constexpr char kDvbTName[] = "Morvelt DVB-T Tuner";
inline constexpr char kDvbCName[] = "PLN-RVK DVB-C Tuner";

class BdaTest : public SimTest {
 protected:
  void SetUp() override { SimTest::SetUp(); }
  void TearDown() override {
    if (receiver_ != nullptr) bda::DestroyReceiver(receiver_);
    receiver_ = nullptr;
    api::ReleaseEverythingForTest();  // what the exports opened
    EXPECT_EQ(world().OutstandingReferences(), 0) << world().OutstandingReport();
    EXPECT_EQ(world().OverReleases(), 0);
    EXPECT_EQ(world().null_object_calls(), 0);
    EXPECT_EQ(world().runaway_walks(), 0);
    SimTest::TearDown();
  }

  // A fresh scene and process for the next case of a table (the checks of
  // TearDown run on the one before).
  void Restart() {
    TearDown();
    SetUp();
  }

  sim::SimBdaWorld& world() { return os().bda_world(); }

  bda::BdaReceiver& receiver() {
    if (receiver_ == nullptr) receiver_ = bda::CreateReceiver();
    return *receiver_;
  }

  // A tuner that locks on everything it is told, with a strength and quality.
  sim::SimBdaTuner& AddLockingTuner(const std::string& name,
                                    sim::SimDemodulator demodulator = sim::SimDemodulator::Qpsk) {
    sim::SimBdaTuner& tuner = world().AddTuner(name, demodulator);
    tuner.lineup.push_back(sim::SimLineupEntry{});
    return tuner;
  }

  // The test destroyed the receiver itself.
  void ForgetReceiver() { receiver_ = nullptr; }

  // After a failed build or a teardown: an empty graph, no interface held
  // beyond the graph objects, `built` 0.
  void ExpectIdle() {
    bda::BdaReceiver& r = receiver();
    EXPECT_EQ(r.built, 0u);
    for (platform::Ref field : {r.signalStatistics, r.deviceControl, r.frequencyFilter, r.lnbInfo,
                                r.demodulator, r.networkProvider, r.tuner, r.receiverComponent,
                                r.sink, r.tunnelPin, r.tunnelProperties}) {
      EXPECT_EQ(field, nullptr);
    }
    ASSERT_NE(world().graph(), nullptr);
    EXPECT_TRUE(world().graph()->FilterNames().empty());
    EXPECT_EQ(world().OutstandingReferences(), kGraphObjectReferences)
        << world().OutstandingReport();
    EXPECT_TRUE(world().running_objects().entries.empty());
  }

 private:
  bda::BdaReceiver* receiver_ = nullptr;
};

}  // namespace kvdise::testing

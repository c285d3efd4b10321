// Scenarios on the simulated BDA world: a fresh scene, a BdaReceiver made on
// it, and checks that what a build or teardown took was given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

// Tunnel records byte for byte.
inline constexpr size_t kAddressWidth = sizeof(void*);  // 4 in the DLL, 8 in a 64-bit process

inline std::string AddressBytes(const void* address) {
  const uint64_t value = reinterpret_cast<uintptr_t>(address);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < kAddressWidth; ++i)
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return Hex(bytes);
}

// The record as the driver reads it in this build's form: the literal bytes
// of the command identifier, code and sizes; the addresses of the test's own
// buffers (0 for none); in the 64-bit form zeroed padding after the code and
// each size; and "RR" for the address of the library's own bytes-returned
// count, which is checked apart.
inline std::string ExpectedRecord(const char* code, const void* input, const char* inputSize,
                                  const void* output, const char* outputSize) {
  const std::string pad = kAddressWidth == 8 ? " 00 00 00 00" : "";
  std::string returned;
  for (size_t i = 0; i < kAddressWidth; ++i) returned += " RR";
  return std::string("82 00 5E 25 17 20 03 4B 90 F8 85 6A 62 CB 3D 67 ") + code + pad + " " +
         AddressBytes(input) + " " + inputSize + pad + " " + AddressBytes(output) + " " +
         outputSize + pad + returned;
}

// A record as sent, its last field (the bytes-returned address) as "RR".
inline std::string SentRecord(const std::vector<uint8_t>& record) {
  if (record.size() < kAddressWidth) return Hex(record);
  std::string out = Hex(std::vector<uint8_t>(record.begin(), record.end() - kAddressWidth));
  for (size_t i = 0; i < kAddressWidth; ++i) out += " RR";
  return out;
}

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

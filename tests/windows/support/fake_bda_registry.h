// The tests' side of the fake BDA tuner: device instances written into the
// wine prefix's device categories for one test, and the fake module's hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake_bda/fake_bda.h"

namespace kvdise::wintest {

// Instances are listed in the order they were added and removed on destruction.
class FakeBdaDevices {
 public:
  FakeBdaDevices();
  ~FakeBdaDevices();
  FakeBdaDevices(const FakeBdaDevices&) = delete;
  FakeBdaDevices& operator=(const FakeBdaDevices&) = delete;

  void AddTuner(const wchar_t* friendlyName, uint32_t flags = 0, uint32_t standard = kFakeQpsk);
  void AddComponent(const wchar_t* friendlyName);

 private:
  int added_ = 0;
};

// The fake module, loaded into the test process (COM shares the same module).
class FakeBda {
 public:
  static FakeBda& Get();
  std::string Log();
  void Reset() { reset_(); }
  std::vector<FakeTunnelRecord> TunnelRecords();
  void QueueStream(const std::vector<uint8_t>& bytes, uint32_t chunk) {
    queue_(bytes.data(), static_cast<uint32_t>(bytes.size()), chunk);
  }
  uint32_t Pending() { return pending_(); }
  int32_t LiveObjects() { return live_(); }
  // The graph the tuner is in (a reference for the caller), or null.
  IFilterGraph* TunerGraph() { return graph_(); }
  void RemoveInstances(const GUID& category) { remove_(&category); }

 private:
  FakeBda();
  FakeBdaLogFn log_;
  FakeBdaResetFn reset_;
  FakeBdaTunnelRecordFn tunnel_;
  FakeBdaQueueStreamFn queue_;
  FakeBdaPendingFn pending_;
  FakeBdaLiveObjectsFn live_;
  FakeBdaTunerGraphFn graph_;
  void(__stdcall* remove_)(const GUID*);
};

}  // namespace kvdise::wintest

// The BDA receiver object: owner of a BDA tuner's filter graph. Until the
// graph builder is present it stands for a platform without BDA tuners: it
// enumerates none and a graph is never built.
#pragma once

#include <cstdint>

#include "kvdise/kvdise_device.h"

namespace kvdise::bda {

struct TunerEntry {
  uint32_t ordinal;        // tuners accepted before this one in the same enumeration
  char friendlyName[200];  // NUL-terminated
  int32_t standard;        // ReceptionStandard 1, 2 or 3
};

inline constexpr uint32_t kMaxTuners = 10;

class BdaReceiver {
 public:
  uint32_t graphReady = 0;  // 1 once the graph objects were obtained at creation
  uint32_t built = 0;       // 1 from a successful BuildGraph until TearDownGraph
  int32_t standard = 0;     // ReceptionStandard of the last BuildGraph

  // Fills up to `capacity` entries; returns their count.
  uint32_t EnumerateTuners(TunerEntry* entries, uint32_t capacity);
  // Builds the graph around BDA tuner `number`; sets `built` on success.
  uint32_t BuildGraph(int32_t number, const char* name);
  // Reads the receiver's 240-byte information block through the tunnel.
  uint32_t TunnelReadDeviceInfo(KvDeviceInfoBlock* info);
  // Stops and tears down the graph.
  void TearDownGraph();
};

// Null only when the object itself cannot be allocated.
BdaReceiver* CreateReceiver();
void DestroyReceiver(BdaReceiver* receiver);

}  // namespace kvdise::bda

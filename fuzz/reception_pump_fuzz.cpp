// Arbitrary bytes as ring chunks, with PID sets and filter addresses taken
// from the input: the pump must neither crash nor read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "api/process_state.h"
#include "device/connection.h"
#include "kvdise/kvdise.h"
#include "reception/data_pump.h"
#include "sim/scene.h"

namespace {

using namespace kvdise;

// One scene and one open connection for the whole run; each input starts
// from a cleared PID map and buffer pool.
struct FuzzBench {
  sim::Scene scene;
  FuzzBench() {
    scene.AddPciCard().audio().KeepLog(false);
    scene.AddVirtualNic().RecordFrames(false);
    scene.virtual_nic()->device().KeepLog(false);
    scene.Install();
    api::ResetProcessState();
    KvDeviceRecord records[15] = {};
    const uint32_t count = EnumKVDrivers(records);
    for (uint32_t i = 0; i < count; ++i) {
      if (records[i].family == 0) Set_Current_KVDrv_Index(i);
    }
  }
};

bool Open() {
  static auto* bench = new FuzzBench();
  (void)bench;
  return device::g_connection.reception != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!Open() || size < 8) return 0;
  StopFilter();
  // Header: number of PIDs (low 2 bits + 1), PIDs as u16 pairs, a filter address, chunk sizes.
  const size_t pids = (data[0] & 3) + 1;
  size_t at = 1;
  for (size_t i = 0; i < pids && at + 2 <= size; ++i, at += 2) {
    SetDataPID(static_cast<uint16_t>((data[at] << 8 | data[at + 1]) & 0x1FFF), 0, 1);
  }
  SetDataPID(0x100, 0, 1);
  uint8_t mac[6] = {};
  if (at + 6 <= size) {
    std::memcpy(mac, data + at, 6);
    at += 6;
  }
  SetFilterMAC(mac);
  const size_t chunkUnit = at < size ? (data[at++] | 1) : 1;
  reception::PumpState* pump = reception::CreatePumpState(device::g_connection.reception);
  pump->deliveryPause = 0;
  reception::RefreshFilterAddress(pump);
  // The rest, copied into buffers of exactly the chunk's size so overreads show.
  while (at < size) {
    const size_t n = std::min(size - at, chunkUnit * 37);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[n]);
    std::memcpy(chunk.get(), data + at, n);
    reception::ScanChunk(pump, chunk.get(), static_cast<uint32_t>(n));
    at += n;
  }
  reception::DestroyPumpState(pump);
  return 0;
}

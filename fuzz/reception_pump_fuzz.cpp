// Arbitrary bytes as ring chunks, with PID sets and filter addresses taken
// from the input: the pump must neither crash nor read or write out of bounds.
// With bit 7 of the first byte set, the bytes go as samples of changing
// sizes (some longer than the ring) through the BDA sink's receive rule into
// a SampleRing, which the pump reads between the samples as its loop does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "api/process_state.h"
#include "bda/stream_sink.h"
#include "device/connection.h"
#include "kvdise/kvdise.h"
#include "reception/data_pump.h"
#include "reception/sample_ring.h"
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

// Reads what the sink wrote since the last read, in the pump loop's regions.
void ReadRing(reception::PumpState* pump, const reception::SampleRing& ring, uint32_t* readOffset) {
  for (int region = 0; region < 2; ++region) {
    const uint32_t w = ring.writePosition.load();
    const uint32_t r = *readOffset;
    const uint32_t a = r <= w ? w - r : ring.size - r;
    if (a == 0) return;
    reception::ScanChunk(pump, ring.bytes + r, a);
    *readOffset = r + a >= ring.size ? 0 : r + a;
  }
}

// The rest of the input as samples through the sink's receive rule.
void FeedThroughSink(reception::PumpState* pump, const uint8_t* data, size_t size, size_t at) {
  if (at + 2 > size) return;
  // A small ring, so that samples longer than it are cheap.
  const uint32_t ringSize = 1024 + 188u * data[at++];
  std::unique_ptr<uint8_t[]> memory(new uint8_t[ringSize]);
  reception::SampleRing ring{};
  ring.bytes = memory.get();
  ring.size = ringSize;
  ring.paused = 0;
  bda::SinkTarget target;
  bda::AttachRing(target, &ring);
  uint32_t readOffset = 0;
  const uint8_t* sizes = data + at;
  const size_t sizeCount = std::min<size_t>(size - at, 16);
  at += sizeCount;
  if (at >= size) return;
  size_t from = at;
  for (size_t i = 0; i < 64; ++i) {
    const uint8_t code = sizes[i % sizeCount];
    // 0xF0 and above: longer than the ring; else up to about a quarter of it.
    const size_t length = code >= 0xF0 ? ringSize + (code - 0xF0) * 97 + 1
                                       : 1 + static_cast<size_t>(code) * ringSize / 1024;
    std::vector<uint8_t> sample(length);
    for (size_t k = 0; k < length; ++k) {
      sample[k] = data[from];
      from = from + 1 < size ? from + 1 : at;
    }
    bda::ReceiveSample(&target, sample.data(), static_cast<int32_t>(length));
    ReadRing(pump, ring, &readOffset);
  }
  bda::DetachRing(target);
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
  if (data[0] & 0x80) {
    FeedThroughSink(pump, data, size, at);
    reception::DestroyPumpState(pump);
    return 0;
  }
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

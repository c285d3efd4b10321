// The pump on bytes from the input: either arbitrary ring chunks, or
// transport packets laid out from the input at 188 bytes, with PID sets and
// filter addresses taken from it. Besides "no crash, no access outside an
// object" (fuzz builds fence every section area with poisoned guards), each
// input must leave:
//  - every delivered batch within its 16 slots, every frame inside its slot
//    and an Ethernet II frame of an IPv4 datagram;
//  - the counters as the virtual NIC saw them;
//  - nothing that came from a packet of a PID the map does not hold: with
//    packets laid out, the same run with every such packet's payload changed
//    must deliver and count exactly the same.
// With bit 6 of the first byte set (and bit 7 clear), the bytes go as
// samples of changing sizes (some longer than the ring) through the BDA
// sink's receive rule into a SampleRing, which the pump reads between the
// samples as its loop does; the same checks hold.
//
// Everything a run needs is set up once (the scene, the open connection, the
// buffers handed to the pump); each input only clears the PID map, the pool
// and the counters, so that an input costs about what the pump does with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/process_state.h"
#include "bda/stream_sink.h"
#include "device/connection.h"
#include "device/request_codes.h"
#include "fenced_bytes.h"
#include "kvdise/kvdise.h"
#include "reception/data_pump.h"
#include "reception/frame_batch.h"
#include "reception/sample_ring.h"
#include "sim/scene.h"

namespace {

using namespace kvdise;
using reception::FrameBatch;

void Check(bool condition) {
  if (!condition) std::abort();
}

// What the virtual NIC took during one run: the frames back to back. The
// storage stays for the whole fuzzing run; a run only empties it.
struct Delivered {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> lengths;
  uint64_t batches = 0;

  void Clear() {
    bytes.clear();
    lengths.clear();
    batches = 0;
  }
  bool operator==(const Delivered& o) const {
    return lengths == o.lengths && bytes == o.bytes && batches == o.batches;
  }
};

// Two runs of one input are compared: each has its own record.
Delivered g_runs[2];
Delivered* g_delivered = &g_runs[0];

bool TakeBatch(const sim::Request& request, uint8_t*, uint32_t, uint32_t*) {
  static constexpr uint8_t kSource[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Check(request.viewSize == sizeof(FrameBatch));
  const auto* batch = reinterpret_cast<const FrameBatch*>(request.view);
  Check(batch->count >= 1 && batch->count <= reception::kFrameSlots);
  for (uint32_t i = 0; i < batch->count; ++i) {
    const uint32_t length = batch->lengths[i];
    Check(length >= reception::kEthernetHeaderSize + reception::kMinDatagramLength &&
          length <= reception::kMaxFrameLength);
    const uint8_t* frame = batch->slots[i];
    Check(std::memcmp(frame + reception::kFrameSource, kSource, 6) == 0);
    Check(frame[reception::kFrameType] == 0x08 && frame[reception::kFrameType + 1] == 0x00);
    Check((frame[reception::kFrameDatagram] & 0xF0) == 0x40);
    g_delivered->bytes.insert(g_delivered->bytes.end(), frame, frame + length);
    g_delivered->lengths.push_back(length);
  }
  ++g_delivered->batches;
  return true;
}

// One scene and one open connection for the whole run.
struct FuzzBench {
  sim::Scene scene;
  FuzzBench() {
    scene.AddPciCard().audio().KeepLog(false);
    scene.AddVirtualNic().RecordFrames(false);
    scene.virtual_nic()->device().KeepLog(false);
    scene.virtual_nic()->device().On(device::kNicDeliverFrames, TakeBatch);
    scene.Install();
    api::ResetProcessState();
    KvDeviceRecord records[15] = {};
    const uint32_t count = EnumKVDrivers(records);
    for (uint32_t i = 0; i < count; ++i) {
      if (records[i].family == 0) Set_Current_KVDrv_Index(i);
    }
  }
};

reception::ReceptionContext* Open() {
  static auto* bench = new FuzzBench();
  (void)bench;
  return device::g_connection.reception;
}

constexpr uint16_t kLowestPid = 21;  // the range SetDataPID takes
constexpr uint16_t kHighestPid = 8190;
constexpr size_t kPacket = 188;

struct Setup {
  std::vector<uint16_t> pids;  // mapped, in the order they are added
  uint8_t mac[6] = {};
  uint8_t packetLength = kPacket;
  size_t chunk = 1;       // bytes per chunk
  size_t firstChunk = 0;  // at least this many in the first
};

struct Outcome {
  const Delivered* delivered;
  uint64_t deliveries, bytesDelivered, shortSections, acceptedSections;
  bool operator==(const Outcome& o) const {
    return *delivered == *o.delivered && deliveries == o.deliveries &&
           bytesDelivered == o.bytesDelivered && shortSections == o.shortSections &&
           acceptedSections == o.acceptedSections;
  }
};

// A fresh pump on a cleared PID map, buffer pool and counters, with the
// setup's PIDs and filter address; `run` chooses the record of deliveries.
reception::PumpState* BeginRun(reception::ReceptionContext* c, const Setup& setup, int run = 0) {
  StopFilter();  // a cleared PID map and buffer pool
  for (uint16_t pid : setup.pids) SetDataPID(pid, 0, 1);
  SetFilterMAC(setup.mac);
  {
    platform::ScopedLock lock(c->tableLock);
    c->deliveries = c->bytesDelivered = c->shortSections = c->acceptedSections = 0;
  }
  c->packetLength = setup.packetLength;
  g_delivered = &g_runs[run];
  g_delivered->Clear();

  reception::PumpState* pump = reception::CreatePumpState(c);
  Check(pump != nullptr);
  pump->deliveryPause = 0;
  return pump;
}

// Ends the run's pump and checks what it delivered and counted.
Outcome EndRun(reception::ReceptionContext* c, const Setup& setup, reception::PumpState* pump) {
  reception::DestroyPumpState(pump);

  Outcome o{g_delivered, 0, 0, 0, 0};
  {
    platform::ScopedLock lock(c->tableLock);
    o.deliveries = c->deliveries;
    o.bytesDelivered = c->bytesDelivered;
    o.shortSections = c->shortSections;
    o.acceptedSections = c->acceptedSections;
  }
  const uint64_t frames = o.delivered->lengths.size();
  Check(o.deliveries == o.delivered->batches);
  Check(o.bytesDelivered == o.delivered->bytes.size());
  Check(o.acceptedSections >= frames);
  Check(o.shortSections <= frames);
  if (setup.pids.empty()) Check(frames == 0 && o.acceptedSections == 0);
  return o;
}

Outcome RunPump(reception::ReceptionContext* c, const Setup& setup, const uint8_t* stream,
                size_t size, int run = 0) {
  static fuzzing::FencedBytes chunks;
  reception::PumpState* pump = BeginRun(c, setup, run);
  size_t at = 0;
  while (at < size) {
    size_t n = std::min(size - at, std::max(setup.chunk, at == 0 ? setup.firstChunk : 0));
    // Each chunk fenced at exactly its size, so overreads show.
    uint8_t* chunk = chunks.Open(n);
    std::memcpy(chunk, stream + at, n);
    reception::ScanChunk(pump, chunk, static_cast<uint32_t>(n));
    at += n;
  }
  chunks.Close();
  return EndRun(c, setup, pump);
}

bool Mapped(const Setup& setup, uint16_t pid) {
  return std::find(setup.pids.begin(), setup.pids.end(), pid) != setup.pids.end();
}

// Payload bytes changed without moving any sync byte: the pump's packet
// boundaries stay where they were.
uint8_t Changed(uint8_t b) {
  if (b == 0x47) return b;
  const uint8_t c = static_cast<uint8_t>(b ^ 0x5A);
  return c == 0x47 ? 0x00 : c;
}

// Packets of 188 bytes from the input: a sync byte and 187 bytes, the PID
// bits replaced by one of the mapped PIDs or one of four the map lacks.
void CheckUnmappedPidsAreIgnored(reception::ReceptionContext* c, Setup setup, const uint8_t* body,
                                 size_t size) {
  uint16_t unmapped[4];
  uint16_t candidate = 8191;  // the null PID first
  for (uint16_t& pid : unmapped) {
    while (Mapped(setup, candidate)) --candidate;
    pid = candidate--;
  }
  static std::vector<uint8_t> stream, changed;  // kept for their capacity
  stream.clear();
  changed.clear();
  for (size_t at = 0; at < size; at += kPacket - 1) {
    uint8_t packet[kPacket];
    std::memset(packet, 0xFF, sizeof packet);
    packet[0] = 0x47;
    std::memcpy(packet + 1, body + at, std::min(kPacket - 1, size - at));
    const size_t choice = packet[1] & 7;
    const uint16_t pid = choice < setup.pids.size() ? setup.pids[choice] : unmapped[choice & 3];
    packet[1] = static_cast<uint8_t>((packet[1] & 0xE0) | (pid >> 8));
    packet[2] = static_cast<uint8_t>(pid & 0xFF);
    stream.insert(stream.end(), packet, packet + kPacket);
    if (!Mapped(setup, pid)) {
      for (size_t i = 4; i < kPacket; ++i) packet[i] = Changed(packet[i]);
    }
    changed.insert(changed.end(), packet, packet + kPacket);
  }
  // Synchronised on the first packet, and so on every packet as laid out.
  setup.packetLength = kPacket;
  setup.firstChunk = 3 * kPacket + 1;
  const Outcome original = RunPump(c, setup, stream.data(), stream.size(), 0);
  Check(RunPump(c, setup, changed.data(), changed.size(), 1) == original);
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

// The bytes data[first, size) over and over, `length` of them.
const uint8_t* Repeated(const uint8_t* data, size_t first, size_t size, size_t length) {
  static std::vector<uint8_t> cycle;  // kept for its capacity
  const size_t period = size - first;
  cycle.resize(length);
  size_t filled = std::min(period, length);
  std::memcpy(cycle.data(), data + first, filled);
  while (filled < length) {  // doubling: a few copies however short the period
    const size_t n = std::min(filled, length - filled);
    std::memcpy(cycle.data() + filled, cycle.data(), n);
    filled += n;
  }
  return cycle.data();
}

// The rest of the input as samples through the sink's receive rule.
void FeedThroughSink(reception::PumpState* pump, const uint8_t* data, size_t size, size_t at) {
  static fuzzing::FencedBytes ringMemory, samples;
  if (at + 2 > size) return;
  // A small ring, so that samples longer than it are cheap.
  const uint32_t ringSize = 1024 + 188u * data[at++];
  reception::SampleRing ring{};
  ring.bytes = ringMemory.Open(ringSize);
  std::memset(ring.bytes, 0, ringSize);  // nothing of an earlier input's ring
  ring.size = ringSize;
  ring.paused = 0;
  const uint8_t* sizes = data + at;
  const size_t sizeCount = std::min<size_t>(size - at, 16);
  at += sizeCount;
  if (at < size) {
    // The samples cut the rest of the input, repeated, one after the other.
    const size_t period = size - at;
    const size_t longest = ringSize + (0xFF - 0xF0) * 97 + 1;
    const uint8_t* stream = Repeated(data, at, size, period + longest);
    bda::SinkTarget target;
    bda::AttachRing(target, &ring);
    uint32_t readOffset = 0;
    size_t from = 0;  // into the period
    for (size_t i = 0; i < 64; ++i) {
      const uint8_t code = sizes[i % sizeCount];
      // 0xF0 and above: longer than the ring; else up to about a quarter of it.
      const size_t length = code >= 0xF0 ? ringSize + (code - 0xF0) * 97 + 1
                                         : 1 + static_cast<size_t>(code) * ringSize / 1024;
      uint8_t* sample = samples.Open(length);
      std::memcpy(sample, stream + from, length);
      from = (from + length) % period;
      bda::ReceiveSample(&target, sample, static_cast<int32_t>(length));
      ReadRing(pump, ring, &readOffset);
    }
    samples.Close();
    bda::DetachRing(target);
  }
  ringMemory.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reception::ReceptionContext* c = Open();
  if (c == nullptr || size < 8) return 0;
  // Header: mode and PID count, PIDs as u16 pairs, a filter address, the chunk unit.
  const uint8_t mode = data[0];
  const bool laidOut = (mode & 0x80) != 0;
  const bool noPids = !laidOut && (mode & 0x04) != 0;
  Setup setup;
  setup.packetLength = (mode & 0x08) != 0 ? 204 : kPacket;
  const size_t pids = (mode & 3) + 1;
  size_t at = 1;
  for (size_t i = 0; i < pids && at + 2 <= size; ++i, at += 2) {
    const uint16_t pid = static_cast<uint16_t>((data[at] << 8 | data[at + 1]) & 0x1FFF);
    if (noPids || pid < kLowestPid || pid > kHighestPid || Mapped(setup, pid)) continue;
    setup.pids.push_back(pid);
  }
  if (at + 6 <= size) {
    std::memcpy(setup.mac, data + at, 6);
    at += 6;
  }
  setup.chunk = at < size ? (data[at++] | 1) * 37 : 37;
  if (laidOut) {
    CheckUnmappedPidsAreIgnored(c, setup, data + at, size - at);
  } else if ((mode & 0x40) != 0) {
    reception::PumpState* pump = BeginRun(c, setup);
    FeedThroughSink(pump, data, size, at);
    EndRun(c, setup, pump);
  } else {
    RunPump(c, setup, data + at, size - at);
  }
  return 0;
}

#include "reception/data_pump.h"

#include <cstring>
#include <new>

#include "device/family.h"
#include "device/request_codes.h"
#include "reception/mpe_section.h"
#include "reception/ring_access.h"
#include "reception/small_copy.h"

namespace kvdise::reception {
namespace {

// Context copies of the counters; the table lock is held.
void PublishCounters(PumpState* s) {
  ReceptionContext* c = s->context;
  c->deliveries = s->deliveries;
  c->shortSections = s->shortSections;
  c->acceptedSections = s->acceptedSections;
  c->bytesDelivered = s->bytesDelivered;
  c->drops = s->drops;
  c->filteredSeen = s->filteredSeen;
}

// The table lock, held across a run of packets of one chunk rather than
// taken for each: at most kPacketsPerHold packets, and released for every
// delivery and every search for sync, so the host's calls wait no longer than
// a few packets' work and the NIC driver never holds the table hostage.
// The counters are copied into the context as the lock is let go: the host
// reads them only under it, so it sees every change as soon as it could see
// any, and all the counts of one section together.
class TableHold {
 public:
  static constexpr uint32_t kPacketsPerHold = 64;

  explicit TableHold(PumpState* s) : s_(s), lock_(s->context->tableLock) {}
  ~TableHold() { Release(); }
  TableHold(const TableHold&) = delete;
  TableHold& operator=(const TableHold&) = delete;

  void Take() {
    if (held_) return;
    Os().Lock(lock_);
    held_ = true;
    packets_ = 0;
  }
  void Release() {
    if (!held_) return;
    PublishCounters(s_);
    Os().Unlock(lock_);
    held_ = false;
  }
  // One packet done under the lock; lets go once the run is long enough.
  void PacketDone() {
    if (held_ && ++packets_ >= kPacketsPerHold) Release();
  }

 private:
  PumpState* s_;
  platform::LockHandle lock_;
  bool held_ = false;
  uint32_t packets_ = 0;
};

FrameBatch* OtherBatch(PumpState* s, FrameBatch* batch) {
  return batch == &s->batches[0] ? &s->batches[1] : &s->batches[0];
}

// Sends one batch outside the table lock, so that a driver that stops
// answering never holds the lock hostage. The lock is taken again for the
// counts and kept for the packets that follow.
void Deliver(PumpState* s, TableHold& table, FrameBatch* batch) {
  if (batch->count == 0) return;
  table.Release();
  ReceptionContext* c = s->context;
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < batch->count; ++i) bytes += batch->lengths[i];
  if (s->deliveryPause > 0) Os().Sleep(s->deliveryPause);
  uint32_t returned = 0;
  if (c->virtualNic == nullptr ||
      !Os().DeviceControl(c->virtualNic, device::kNicDeliverFrames, batch, sizeof *batch, nullptr,
                          0, &returned)) {
    c->lastError = kLastErrorDelivery;  // the batch is lost; reception carries on
    ++s->drops.batchesRefused;
  }
  batch->count = 0;
  // Counted under the lock again; the host sees the counts when it is next
  // let go, as it cannot read them before.
  table.Take();
  ++s->deliveries;
  s->bytesDelivered += bytes;
}

void DeliverPending(PumpState* s, TableHold& table) {
  if (s->full != nullptr) {
    Deliver(s, table, s->full);
    s->full = nullptr;
  }
}

// Counts a section the pump does not deliver, by its verdict.
void CountRefusal(PumpState* s, SectionVerdict verdict, uint64_t destination) {
  DropCounters& d = s->drops;
  switch (verdict) {
    case SectionVerdict::Scrambled:
      ++d.scrambled;
      break;
    case SectionVerdict::LlcSnap:
      ++d.llcSnap;
      break;
    case SectionVerdict::CrcFailed:
      ++d.crcFailures;
      break;
    case SectionVerdict::Filtered: {
      ++d.addressFiltered;
      uint8_t address[6];
      StoreAddress(address, destination);
      NoteFilteredAddress(&s->filteredSeen, address);
      break;
    }
    default:
      break;  // another table: not a datagram that went missing
  }
}

// A datagram section that BuildFrame refused: a datagram longer than a frame
// or than its section is too long, anything else is no IPv4 datagram.
void CountUnframed(PumpState* s, const uint8_t* section, size_t length) {
  const uint8_t* datagram = section + kDatagramStart;
  const size_t carried = length - kDatagramStart - kCrcSize;
  if (carried > kIpTotalLengthLow && (datagram[kIpVersionByte] & 0xF0) == kIpVersion4) {
    const size_t total =
        static_cast<size_t>(datagram[kIpTotalLengthHigh]) << 8 | datagram[kIpTotalLengthLow];
    if (total > kMaxDatagramLength || total > carried) {
      ++s->drops.tooLong;
      return;
    }
  }
  ++s->drops.notIpv4;
}

// One complete section of buffer `b`; the table lock is held.
void TakeSection(PumpState* s, DataBuffer* b, const uint8_t* section, size_t length) {
  // The slot its frame would take. A section that fits there is copied in
  // as its CRC_32 is checked, and its frame is built in place. (The count is
  // read once: the frame's bytes are written between its uses.)
  FrameBatch* batch = s->staging;
  uint32_t count = batch->count;
  uint8_t* inSlot = nullptr;
  if (count < kFrameSlots && length <= kFrameSlotSize - kSectionInFrame) {
    inSlot = batch->slots[count] + kSectionInFrame;
  }
  uint64_t destination = 0;
  const SectionVerdict verdict =
      ExamineSection(section, length, s->filterAddress, &destination, inSlot);
  if (verdict != SectionVerdict::Accepted) {
    CountRefusal(s, verdict, destination);
    return;
  }
  ++s->acceptedSections;
  StoreAddress(b->lastDestination, destination);
  if (count == kFrameSlots) {
    // Only possible when a second batch fills before the first went out.
    if (s->full != nullptr) return;
    s->full = batch;
    batch = s->staging = OtherBatch(s, batch);
    count = batch->count;
  }
  const uint32_t frameLength =
      BuildFrame(section, length, destination, batch->slots[count], inSlot != nullptr);
  if (frameLength == 0) {
    CountUnframed(s, section, length);
    return;
  }
  if (length < frameLength + 4) ++s->shortSections;
  batch->lengths[count] = frameLength;
  batch->count = ++count;
  if (count == kFrameSlots && s->full == nullptr) {
    s->full = batch;
    s->staging = OtherBatch(s, batch);
  }
}

// Continues the section in progress with payload bytes; never starts a new
// one (a section may only start where a pointer field says).
void GatherTail(PumpState* s, DataBuffer* b, const uint8_t* data, size_t size) {
  size_t have = b->gatheredLength;
  if (have == 0 || size == 0) return;
  uint8_t* area = b->sectionArea;
  if (have < kSectionHeaderSize) {
    // Not even the section's length is here yet: its first three bytes first.
    const size_t take = kSectionHeaderSize - have < size ? kSectionHeaderSize - have : size;
    for (size_t i = 0; i < take; ++i) area[have + i] = data[i];
    have += take;
    data += take;
    size -= take;
    if (have < kSectionHeaderSize) {
      b->gatheredLength = static_cast<uint16_t>(have);
      return;
    }
    if (area[kTableId] == kStuffingTableId) {
      ResetSection(b);
      return;
    }
  }
  const size_t total = SectionTotalLength(area);
  if (total > kSectionAreaSize || total < have) {  // (never shorter than what is gathered)
    ResetSection(b);
    return;
  }
  const size_t want = total - have;
  if (size < want) {  // the section goes on in a later packet
    if (size == kPayloadArea) {
      // A whole payload, the usual case inside a long section: a copy of a
      // size known here is a few moves, with no call to a general copy.
      std::memcpy(area + have, data, kPayloadArea);
    } else {
      CopySmall(area + have, data, size);
    }
    b->gatheredLength = static_cast<uint16_t>(have + size);
    return;
  }
  // Delivered as soon as its last byte is here; what follows is stuffing.
  CopySmall(area + have, data, want);
  TakeSection(s, b, area, total);
  ResetSection(b);
}

// Sections packed back to back from a pointer field on: the complete ones
// straight from the packet, the unfinished last one into the section area.
void GatherNew(PumpState* s, DataBuffer* b, const uint8_t* data, size_t size) {
  ResetSection(b);
  while (size > 0) {
    if (data[kTableId] == kStuffingTableId) return;
    if (size < kSectionHeaderSize) break;
    const size_t total = SectionTotalLength(data);
    if (size < total) break;
    TakeSection(s, b, data, total);
    data += total;
    size -= total;
  }
  if (size == 0) return;
  CopySmall(b->sectionArea, data, size);
  b->gatheredLength = static_cast<uint16_t>(size);
  if (size >= kSectionHeaderSize && SectionTotalLength(data) > kSectionAreaSize) {
    ResetSection(b);
  }
}

// Continuity: false for a duplicate; a break ends the section in progress.
bool CheckContinuity(PumpState* s, DataBuffer* b, const PacketHeader& h) {
  if (b->hasContinuity != 0) {
    if (h.continuity() == b->continuity && !h.discontinuity) {
      ++s->drops.duplicates;
      return false;
    }
    if (h.continuity() != ((b->continuity + 1) & kContinuityMask)) {
      ++s->drops.continuityBreaks;
      ResetSection(b);
    }
  }
  if (h.discontinuity) ResetSection(b);
  b->continuity = h.continuity();
  b->hasContinuity = 1;
  return true;
}

// One filtered packet's payload; the table lock is held.
void HandlePayload(PumpState* s, DataBuffer* b, const uint8_t* packet, const PacketHeader& h) {
  if (h.scrambled()) {
    ++s->drops.scrambled;
    ResetSection(b);  // a part of the section cannot be read
    return;
  }
  if (!h.hasPayload || !CheckContinuity(s, b, h)) return;
  const uint8_t* payload = packet + h.payloadOffset;
  const size_t size = kHeaderSize + kPayloadArea - h.payloadOffset;
  if (!h.pusi()) {
    GatherTail(s, b, payload, size);
    return;
  }
  const size_t pointer = payload[0];
  if (1 + pointer > size) {
    ResetSection(b);
    return;
  }
  GatherTail(s, b, payload + 1, pointer);
  // An unfinished section ends where the pointer starts the next one.
  GatherNew(s, b, payload + 1 + pointer, size - 1 - pointer);
}

// Everything a packet's handling calls is compiled into it: a short section
// costs many small steps, and calls between them were a good part of it.
__attribute__((flatten)) inline void HandlePacket(PumpState* s, TableHold& table,
                                                  const uint8_t* packet) {
  const PacketHeader h = ParseHeader(packet);
  if (h.transportError()) {  // not even the PID can be trusted
    ++s->drops.transportErrors;
    table.PacketDone();  // still a packet of the run, so the hold stays bounded
    return;
  }
  ReceptionContext* c = s->context;
  table.Take();
  const uint8_t number = c->pidMap[PacketPid(packet)];
  if (number != 0 && number <= kDataBufferCount) {
    HandlePayload(s, &c->buffers[number], packet, h);
  }
  if (s->full != nullptr) {
    DeliverPending(s, table);
  } else {
    table.PacketDone();
  }
}

constexpr uint32_t kPrefetchAhead = 8 * kPacketLength188;
constexpr uint32_t kCacheLine = 64;

// Synchronised and a packet starts right at `i`.
bool InStep(const PumpState* s, const uint8_t* chunk, uint32_t i, uint32_t length) {
  return s->synchronised && i < length && chunk[i] == kSyncByte &&
         (i + s->packetLength >= length || chunk[i + s->packetLength] == kSyncByte);
}

// Finds the next packet start from `i`; returns `length` when none.
uint32_t FindPacketStart(PumpState* s, const uint8_t* chunk, uint32_t i, uint32_t length) {
  if (InStep(s, chunk, i, length)) return i;
  while (i < length) {
    const void* hit = std::memchr(chunk + i, kSyncByte, length - i);
    if (hit == nullptr) return length;
    i = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - chunk);
    if (s->synchronised) {
      if (i + s->packetLength >= length || chunk[i + s->packetLength] == kSyncByte) return i;
    } else if (i + 2 * kPacketLength188 < length && chunk[i + kPacketLength188] == kSyncByte &&
               chunk[i + 2 * kPacketLength188] == kSyncByte) {
      s->synchronised = true;
      s->packetLength = kPacketLength188;
      return i;
    } else if (i + 2 * kPacketLength204 < length && chunk[i + kPacketLength204] == kSyncByte &&
               chunk[i + 2 * kPacketLength204] == kSyncByte) {
      s->synchronised = true;
      s->packetLength = kPacketLength204;
      return i;
    }
    ++i;
  }
  return length;
}

}  // namespace

PumpState* CreatePumpState(ReceptionContext* context) {
  auto* s = new (std::nothrow) PumpState();
  if (s == nullptr) return nullptr;
  s->context = context;
  s->packetLength = context->packetLength == kPacketLength204 ? kPacketLength204 : kPacketLength188;
  s->deliveryPause = 1;
  s->staging = &s->batches[0];
  {
    platform::ScopedLock lock(context->controlLock);
    s->filterAddress = LoadAddress(context->filterAddress);
  }
  return s;
}

void DestroyPumpState(PumpState* state) { delete state; }

void RefreshFilterAddress(PumpState* s) {
  ReceptionContext* c = s->context;
  platform::ScopedLock lock(c->controlLock);
  if (c->addressChanged != 0) {
    s->filterAddress = LoadAddress(c->filterAddress);
    c->addressChanged = 0;
  }
}

void ScanChunk(PumpState* s, const uint8_t* chunk, uint32_t length) {
  TableHold table(s);
  uint32_t i = 0;
  if (s->carryCount > 0) {
    const uint32_t missing = s->packetLength - s->carryCount;
    const uint32_t take = missing < length ? missing : length;
    std::memcpy(s->carry + s->carryCount, chunk, take);
    s->carryCount += take;
    i = take;
    if (s->carryCount == s->packetLength) {
      s->carryCount = 0;
      if (s->carry[0] == kSyncByte) HandlePacket(s, table, s->carry);
    }
  }
  while (i < length) {
    if (!InStep(s, chunk, i, length)) {
      table.Release();  // the ring bytes are searched for sync without the lock
      const uint32_t from = i;
      i = FindPacketStart(s, chunk, i, length);
      s->drops.notSynchronised += i - from;
      if (i >= length) break;
    }
    // Read once: the frames' byte stores may alias it.
    const uint32_t packetLength = s->packetLength;
    if (i + packetLength > length) {
      s->carryCount = length - i;
      std::memcpy(s->carry, chunk + i, s->carryCount);
      break;
    }
    // The ring is read once, front to back: ask for the bytes a few packets
    // ahead before they are needed (a hint only; never read, never past the
    // chunk). Every line of the packet there, four lines from its start:
    // asking for one line a packet left two of its three to the hardware,
    // and the pump waited for them.
    if (i + kPrefetchAhead + 3 * kCacheLine < length) {
      const uint8_t* ahead = chunk + i + kPrefetchAhead;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + kCacheLine);
      __builtin_prefetch(ahead + 2 * kCacheLine);
      __builtin_prefetch(ahead + 3 * kCacheLine);
    }
    HandlePacket(s, table, chunk + i);
    i += packetLength;
  }
  DeliverPending(s, table);
  FrameBatch* staged = s->staging;
  Deliver(s, table, staged);
  // The drop counters also change in chunks that deliver nothing.
  table.Take();
  table.Release();
}

uint32_t PumpThread(void* argument) {
  auto* c = static_cast<ReceptionContext*>(argument);
  for (;;) {
    PumpState* s = CreatePumpState(c);
    if (s == nullptr) return 0;
    {
      // Section gathering begins afresh with every (re)start, as the ring reading does.
      platform::ScopedLock lock(c->tableLock);
      for (DataBuffer& b : c->buffers) {
        ResetSection(&b);
        b.hasContinuity = 0;
      }
    }
    s->ringSize = RingSize(c->family);
    const uint32_t pollSleep = EmptyPollSleep(c->family);
    s->ring = RestBeforeBeginReading(c) ? BeginReading(c, &s->readOffset) : nullptr;
    while (c->stop == 0) {
      RefreshFilterAddress(s);
      if (s->ring == nullptr) {
        // No ring address yet: ask again each poll until stopped.
        Os().Sleep(pollSleep);
        if (c->stop == 0) s->ring = BeginReading(c, &s->readOffset);
        continue;
      }
      uint32_t w = 0;
      // A position past the ring's end is no position: reading up to it would
      // leave the ring.
      const bool known = WritePosition(c, &w) && w <= s->ringSize;
      const uint32_t r = s->readOffset;
      const uint32_t a = !known ? 0 : r <= w ? w - r : s->ringSize - r;
      if (a == 0 || a > s->ringSize) {
        Os().Sleep(pollSleep);
        continue;
      }
      ScanChunk(s, s->ring + r, a);
      s->readOffset = r + a >= s->ringSize ? 0 : r + a;
      NoteReadOffset(c, s->readOffset);
    }
    if (s->ring != nullptr) StopReading(c);
    DestroyPumpState(s);
    {
      platform::ScopedLock lock(c->controlLock);
      if (c->restart == 0) return 0;
      c->stop = 0;
      c->restart = 0;
    }
  }
}

}  // namespace kvdise::reception

#include "pid_tally.h"

#include <algorithm>
#include <cstring>

namespace kvdise::cli {
namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr size_t kTsPayloadEnd = 188;  // a 204-byte packet adds 16 bytes of parity after it
constexpr uint8_t kTransportErrorBit = 0x80;
constexpr uint8_t kPusiBit = 0x40;
constexpr uint8_t kStuffingTable = 0xFF;
constexpr uint8_t kDatagramTable = 0x3E;

}  // namespace

PidTally::PidTally(const std::vector<uint16_t>& pids) {
  for (uint16_t pid : pids) {
    if (pid >= slotOf_.size() || slotOf_[pid] != 0) continue;
    slots_.push_back({});
    slots_.back().figures.pid = pid;
    slotOf_[pid] = static_cast<uint8_t>(slots_.size());
  }
}

sim::SimBroadcastSource::Reader PidTally::Counting(std::shared_ptr<PidTally> tally,
                                                   sim::SimBroadcastSource::Reader reader) {
  return [tally, reader](uint8_t* buffer, size_t size) {
    const size_t n = reader(buffer, size);
    tally->Take(buffer, n);
    return n;
  };
}

std::vector<PidFigures> PidTally::figures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PidFigures> out;
  for (const Slot& s : slots_) out.push_back(s.figures);
  return out;
}

// A sync byte at `at`, and where the bytes reach, one a packet further on.
bool PidTally::InSync(const uint8_t* bytes, size_t at, size_t size) {
  if (bytes[at] != kSyncByte) return false;
  if (length_ != 0) return true;
  for (size_t length : {size_t{188}, size_t{204}}) {
    if (at + length < size && bytes[at + length] == kSyncByte) {
      length_ = length;
      return true;
    }
  }
  if (at + 204 < size) return false;
  length_ = 188;  // too near the end to tell: the usual length
  return true;
}

void PidTally::Take(const uint8_t* bytes, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t at = 0;
  if (carried_ != 0) {
    const size_t take = std::min(length_ - carried_, size);
    std::memcpy(carry_ + carried_, bytes, take);
    carried_ += take;
    at = take;
    if (carried_ < length_) return;
    carried_ = 0;
    if (carry_[0] == kSyncByte) Packet(carry_);
  }
  while (at < size) {
    if (!InSync(bytes, at, size)) {
      length_ = 0;  // search byte by byte
      ++at;
      continue;
    }
    if (size - at < length_) {
      std::memcpy(carry_, bytes + at, size - at);
      carried_ = size - at;
      return;
    }
    Packet(bytes + at);
    at += length_;
  }
}

void PidTally::Packet(const uint8_t* p) {
  const uint16_t pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
  if (slotOf_[pid] == 0) return;
  Slot& slot = slots_[slotOf_[pid] - 1];
  PidFigures& f = slot.figures;
  ++f.packets;
  if ((p[1] & kTransportErrorBit) != 0) return;
  const uint8_t adaptation = (p[3] >> 4) & 0x3;
  if ((adaptation & 0x1) == 0) return;  // no payload
  const uint8_t continuity = p[3] & 0x0F;
  if (slot.hasContinuity && continuity == slot.continuity) return;  // a repeat
  if (slot.hasContinuity && continuity != ((slot.continuity + 1) & 0x0F)) ++f.continuityBreaks;
  slot.continuity = continuity;
  slot.hasContinuity = true;
  if ((p[1] & kPusiBit) == 0) return;  // no section begins here
  size_t at = 4 + ((adaptation & 0x2) != 0 ? 1 + size_t{p[4]} : 0);
  if (at >= kTsPayloadEnd) return;
  at += 1 + size_t{p[at]};  // the pointer field: where the first new section begins
  // The sections that begin in this packet, one after another.
  while (at < kTsPayloadEnd && p[at] != kStuffingTable) {
    ++f.sections;
    if (p[at] == kDatagramTable) ++f.datagramSections;
    if (at + 3 > kTsPayloadEnd) break;
    at += 3 + ((size_t{p[at + 1]} & 0x0F) << 8 | p[at + 2]);
  }
}

}  // namespace kvdise::cli

/*
 * Builds UDP datagrams, wraps them in sections and cuts these into transport packets. Sections
 * wait as bytes in one queue per PID; EmitPacket takes a packet's worth from a queue and EmitRaw
 * appends it to the common stream. Packets are numbered in stream order, null packets included,
 * and that number ties together the stream offsets, the drop marks and the packet range noted for
 * each datagram. Drops and bit errors therefore apply to packets already emitted, and Finish or
 * TakeStream flushes the queues before handing the stream out.
 */
#include "sim/mpe_stream_generator.h"

#include <algorithm>
#include <cstring>

#include "reception/crc32_mpeg2.h"

namespace kvdise::sim {
namespace {

// What a 188-byte packet has left after its 4-byte header.
constexpr size_t kPayload = 184;
constexpr uint16_t kNullPid = 0x1FFF;
constexpr uint32_t kSourceIp = 0x0A000001;  // 10.0.0.1
constexpr uint16_t kSourcePort = 40000;

void PutU16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
}

void PutU32(uint8_t* at, uint32_t v) {
  PutU16(at, v >> 16);
  PutU16(at + 2, v & 0xFFFF);
}

}  // namespace

MpeStreamGenerator::MpeStreamGenerator(MpeStreamOptions options) { Reset(options); }

void MpeStreamGenerator::Reset(MpeStreamOptions options) {
  options_ = options;
  sequence_ = options.firstSequence;
  for (PidQueue& q : queues_) {
    q.bytes.clear();
    q.sections.clear();
    // The cleared vectors keep their capacity, which Queue hands to the next new PID.
    spare_.push_back(std::move(q));
  }
  queues_.clear();
  carried_.clear();
  dropped_.clear();
  packetCount_ = 0;
  nullContinuity_ = 0;
  stream_.assign(options_.junkBefore, 0);
  for (size_t i = 0; i < options_.junkBefore; ++i) {
    // The value is a sync byte only where i * 31 + 7 is a multiple of 256: first at i = 231
    // (7168), then every 256 bytes.
    stream_[i] = static_cast<uint8_t>(0x47 ^ (i * 31 + 7));  // junk that is mostly not a sync byte
  }
}

std::vector<uint8_t> MpeStreamGenerator::BuildUdpDatagram(uint32_t sourceIp, uint32_t destinationIp,
                                                          uint16_t port, size_t totalLength,
                                                          uint32_t sequence) {
  // 20 bytes of IPv4 header and 8 of UDP header are the least a datagram can have.
  totalLength = std::max<size_t>(totalLength, 28);
  std::vector<uint8_t> d(totalLength, 0);
  d[0] = 0x45;
  PutU16(&d[2], static_cast<uint32_t>(totalLength));
  PutU16(&d[4], sequence & 0xFFFF);
  PutU16(&d[6], 0x4000);  // don't fragment
  d[8] = 64;
  d[9] = 17;  // UDP
  PutU32(&d[12], sourceIp);
  PutU32(&d[16], destinationIp);
  // The sum runs over the header while its checksum field is still zero; the field is filled in
  // only afterwards.
  uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  PutU16(&d[10], ~sum & 0xFFFF);
  PutU16(&d[20], kSourcePort);
  PutU16(&d[22], port);
  PutU16(&d[24], static_cast<uint32_t>(totalLength - 20));
  // UDP checksum 0: none, as IPv4 allows.
  // Payload byte i holds sequence * 7 + i, in 8 bits: sixteen bytes at a
  // time from a row that moves on by 16 (through a pointer of its own: a
  // byte store through d[i] might change the vector's own pointer, which
  // would then be read again for every byte).
  uint8_t* payload = d.data();
  const auto base = static_cast<uint8_t>(sequence * 7);
  uint8_t row[16];
  for (size_t k = 0; k < 16; ++k) row[k] = static_cast<uint8_t>(base + 28 + k);
  size_t i = 28;
  for (; i + 16 <= totalLength; i += 16) {
    std::memcpy(payload + i, row, 16);
    for (uint8_t& b : row) b = static_cast<uint8_t>(b + 16);
  }
  // The tail follows the same formula. For a length of 50, one row fills bytes 28 to 43 and this
  // loop fills 44 to 49.
  for (; i < totalLength; ++i) payload[i] = static_cast<uint8_t>(base + i);
  // The sequence number overwrites the first four payload bytes, so it is present only from 28 + 4
  // = 32 bytes on.
  if (totalLength >= 32) PutU32(&d[28], sequence);
  return d;
}

std::vector<uint8_t> MpeStreamGenerator::BuildSection(const MacAddress& mac,
                                                      const std::vector<uint8_t>& datagram,
                                                      bool sectionSyntax, uint8_t flags) {
  // Counts what follows the length field: 9 more header bytes, the datagram and the CRC. A 28-byte
  // datagram gives 41, and 44 bytes for the whole section. The field has 12 bits, so it can state
  // 4095 at most.
  const size_t sectionLength = 9 + datagram.size() + 4;
  std::vector<uint8_t> s;
  s.reserve(sectionLength + 3);
  s.push_back(0x3E);
  s.push_back(static_cast<uint8_t>((sectionSyntax ? 0xB0 : 0x30) | ((sectionLength >> 8) & 0x0F)));
  s.push_back(static_cast<uint8_t>(sectionLength));
  // The address goes out last byte first, split in two: bytes 5 and 4 here, bytes 3 to 0 after the
  // section numbers.
  s.push_back(mac[5]);
  s.push_back(mac[4]);
  s.push_back(flags);  // reserved 11, no scrambling, no LLC/SNAP, current
  s.push_back(0x00);   // section_number
  s.push_back(0x00);   // last_section_number
  s.push_back(mac[3]);
  s.push_back(mac[2]);
  s.push_back(mac[1]);
  s.push_back(mac[0]);
  s.insert(s.end(), datagram.begin(), datagram.end());
  // The CRC covers all bytes so far, from the table id on, and is appended whatever sectionSyntax
  // says.
  const uint32_t crc = reception::Crc32Mpeg2(s.data(), s.size());
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<uint8_t>(crc >> shift));
  return s;
}

// The reference points into queues_, so a later call that adds a PID may invalidate it.
MpeStreamGenerator::PidQueue& MpeStreamGenerator::Queue(uint16_t pid) {
  for (PidQueue& q : queues_) {
    if (q.pid == pid) return q;
  }
  PidQueue q;
  if (!spare_.empty()) {
    // Only the buffers are taken over; head, continuity and the packet count start at zero as for
    // a fresh queue.
    q.bytes = std::move(spare_.back().bytes);
    q.sections = std::move(spare_.back().sections);
    spare_.pop_back();
  }
  q.pid = pid;
  queues_.push_back(std::move(q));
  return queues_.back();
}

void MpeStreamGenerator::AddDatagram(uint16_t pid, const MacAddress& destination,
                                     uint32_t destinationIp, uint16_t port, size_t totalLength) {
  CarriedDatagram c;
  c.pid = pid;
  c.destination = destination;
  c.datagram = BuildUdpDatagram(kSourceIp, destinationIp, port, totalLength, sequence_++);
  c.firstPacket = c.lastPacket = 0;
  // The entry must be in the list before Enqueue, which may emit packets at once and write their
  // numbers into it.
  carried_.push_back(std::move(c));
  Enqueue(pid, BuildSection(destination, carried_.back().datagram, options_.sectionSyntax),
          static_cast<int>(carried_.size() - 1));
}

void MpeStreamGenerator::AddSection(uint16_t pid, const std::vector<uint8_t>& section) {
  Enqueue(pid, section, -1);
}

void MpeStreamGenerator::Enqueue(uint16_t pid, const std::vector<uint8_t>& section, int carried) {
  PidQueue& q = Queue(pid);
  const size_t start = q.bytes.size();
  q.bytes.insert(q.bytes.end(), section.begin(), section.end());
  // Offsets count from the start of bytes, sent part included. The section is recorded before
  // anything is emitted, because EmitPacket finds section starts in this list.
  q.sections.push_back({start, q.bytes.size(), carried});
  EmitFull(q);
  if (options_.flushEachSection) {
    while (q.head < q.bytes.size()) EmitPacket(q);
  }
}

// Sends the packets that are full, leaving a short remainder queued.
void MpeStreamGenerator::EmitFull(PidQueue& q) {
  for (;;) {
    const size_t available = q.bytes.size() - q.head;
    // No packet takes more than 184 bytes from the queue, so with that many waiting none needs
    // stuffing for lack of data.
    if (available < kPayload) return;
    EmitPacket(q);
  }
}

void MpeStreamGenerator::EmitPacket(PidQueue& q) {
  uint8_t packet[188];
  std::memset(packet, 0xFF, sizeof packet);
  size_t capacity = kPayload;
  // With adaptationFieldEvery at 3, the packets sent as numbers 2, 5 and 8 of the PID, counted
  // from 0, get the field.
  const bool withField =
      options_.adaptationFieldEvery != 0 &&
      q.packetsSent % options_.adaptationFieldEvery == options_.adaptationFieldEvery - 1;
  size_t at = 4;
  if (withField) {
    packet[at] = options_.adaptationFieldLength;
    if (options_.adaptationFieldLength > 0) packet[at + 1] = 0x00;  // no flags
    at += 1 + options_.adaptationFieldLength;
    // The length byte itself takes room too: a field length of 7 uses 8 bytes and leaves 176.
    capacity -= 1 + options_.adaptationFieldLength;
  }
  // A section starting within this packet's data makes it a section-start packet.
  size_t nextStart = SIZE_MAX;
  for (size_t i = q.firstOpen; i < q.sections.size(); ++i) {
    if (q.sections[i].start >= q.head) {
      nextStart = q.sections[i].start;
      break;
    }
  }
  // The pointer field costs one byte, so of 184 bytes 183 carry data, at offsets 0 to 182. A
  // section starting at offset 182 still counts; one at 183 does not.
  const bool pusi = nextStart != SIZE_MAX && nextStart - q.head <= capacity - 2;
  if (pusi) {
    // The pointer tells how many bytes of the previous section come before the new one.
    packet[at++] = static_cast<uint8_t>(nextStart - q.head);
    --capacity;
  }
  size_t take = std::min(capacity, q.bytes.size() - q.head);
  // A section may start only behind a pointer field: one that would start in
  // the last byte of a packet waits for the next, behind a stuffing byte.
  if (!pusi && nextStart != SIZE_MAX) take = std::min(take, nextStart - q.head);
  std::memcpy(packet + at, q.bytes.data() + q.head, take);
  const size_t from = q.head;
  q.head += take;
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>((pusi ? 0x40 : 0x00) | (q.pid >> 8));
  packet[2] = static_cast<uint8_t>(q.pid);
  packet[3] = static_cast<uint8_t>((withField ? 0x30 : 0x10) | q.continuity);
  q.continuity = (q.continuity + 1) & 0x0F;
  ++q.packetsSent;
  // Which listed datagrams this packet carries a part of.
  for (size_t i = q.firstOpen; i < q.sections.size(); ++i) {
    PendingSection& s = q.sections[i];
    if (s.start >= q.head) break;
    if (s.end > from && s.carried >= 0) {
      // packetCount_ is still this packet's own number, since EmitRaw raises it only at the end.
      // The packet with the section's first byte sets firstPacket, and each one carrying a part
      // moves lastPacket on.
      CarriedDatagram& c = carried_[s.carried];
      if (s.start >= from || c.firstPacket == 0) {
        if (s.start >= from) c.firstPacket = packetCount_;
      }
      c.lastPacket = packetCount_;
    }
  }
  while (q.firstOpen < q.sections.size() && q.sections[q.firstOpen].end <= q.head) ++q.firstOpen;
  // Bytes and section offsets are reset together, and only once all is sent; clearing one alone
  // would leave the offsets pointing at the wrong data.
  if (q.head == q.bytes.size()) {
    q.bytes.clear();
    q.head = 0;
    q.sections.clear();
    q.firstOpen = 0;
  }
  EmitRaw(packet);
}

void MpeStreamGenerator::EmitRaw(const uint8_t* packet188) {
  stream_.insert(stream_.end(), packet188, packet188 + 188);
  if (options_.packetLength == 204) stream_.insert(stream_.end(), 16, 0x00);
  ++packetCount_;
  dropped_.push_back(false);
  // With nullPacketEvery at 3, a null packet follows when the count reaches 3, 7 and 11. It is
  // counted as well, hence the + 1.
  if (options_.nullPacketEvery != 0 &&
      packetCount_ % (options_.nullPacketEvery + 1) == options_.nullPacketEvery) {
    uint8_t null[188];
    std::memset(null, 0xFF, sizeof null);
    null[0] = 0x47;
    null[1] = kNullPid >> 8;
    null[2] = kNullPid & 0xFF;
    null[3] = static_cast<uint8_t>(0x10 | nullContinuity_);
    nullContinuity_ = (nullContinuity_ + 1) & 0x0F;
    stream_.insert(stream_.end(), null, null + 188);
    if (options_.packetLength == 204) stream_.insert(stream_.end(), 16, 0x00);
    ++packetCount_;
    dropped_.push_back(false);
  }
}

void MpeStreamGenerator::Flush() {
  for (PidQueue& q : queues_) {
    while (q.head < q.bytes.size()) EmitPacket(q);
  }
}

// After the flush the queues are empty, so EmitPacket finds no data and sends 0xFF throughout the
// payload. A counter at 13 takes three such packets to wrap to 0. The null packets' counter is
// left as it is.
void MpeStreamGenerator::CloseContinuity() {
  Flush();
  for (PidQueue& q : queues_) {
    while (q.continuity != 0) EmitPacket(q);  // payload of stuffing only
  }
}

size_t PacketOffset(size_t junk, size_t packetLength, size_t index) {
  return junk + index * packetLength;
}

void MpeStreamGenerator::DropPacket(size_t packetIndex) {
  // The packet is only marked and its bytes stay in stream_, so the offsets of later packets still
  // hold.
  if (packetIndex < dropped_.size()) dropped_[packetIndex] = true;
  for (CarriedDatagram& c : carried_) {
    if (packetIndex >= c.firstPacket && packetIndex <= c.lastPacket) c.intact = false;
  }
}

void MpeStreamGenerator::FlipBit(size_t packetIndex, size_t byteInPacket, uint8_t mask) {
  const size_t at =
      PacketOffset(options_.junkBefore, options_.packetLength, packetIndex) + byteInPacket;
  if (at < stream_.size()) stream_[at] ^= mask;
  for (CarriedDatagram& c : carried_) {
    if (packetIndex >= c.firstPacket && packetIndex <= c.lastPacket) c.intact = false;
  }
}

std::vector<uint8_t> MpeStreamGenerator::Finish() {
  // The stream is copied and kept, so more can be added and Finish called again.
  Flush();
  std::vector<uint8_t> out;
  CopyKept(&out);
  return out;
}

void MpeStreamGenerator::TakeStream(std::vector<uint8_t>* out) {
  Flush();
  // The buffer can be swapped only if nothing was dropped, as it still contains the marked
  // packets. The datagram list and packetCount_ survive either way.
  if (std::find(dropped_.begin(), dropped_.end(), true) != dropped_.end()) {
    CopyKept(out);
  } else {
    out->swap(stream_);
  }
  stream_.clear();
  dropped_.clear();
}

void MpeStreamGenerator::CopyKept(std::vector<uint8_t>* out) const {
  // The junk belongs to no packet, so it is kept whatever was dropped.
  out->assign(stream_.begin(), stream_.begin() + options_.junkBefore);
  for (size_t i = 0; i < dropped_.size(); ++i) {
    if (dropped_[i]) continue;
    const size_t at = PacketOffset(options_.junkBefore, options_.packetLength, i);
    out->insert(out->end(), stream_.begin() + at, stream_.begin() + at + options_.packetLength);
  }
}

}  // namespace kvdise::sim

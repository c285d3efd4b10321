// The MPE stream generator: IPv4/UDP datagrams in EN 301 192 datagram
// sections (CRC_32), packed back to back with pointer fields into transport
// packets of several PIDs, with the impairments a real multiplex shows.
// It keeps the list of datagrams it carried, for comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvdise::sim {

using MacAddress = std::array<uint8_t, 6>;

struct MpeStreamOptions {
  uint8_t packetLength = 188;         // 188 or 204 (16 parity bytes of zeros follow)
  size_t junkBefore = 0;              // bytes before the first sync byte
  uint32_t nullPacketEvery = 0;       // a null packet after every N packets; 0 none
  uint32_t adaptationFieldEvery = 0;  // every Nth packet of a PID has an adaptation field
  uint8_t adaptationFieldLength = 7;
  bool flushEachSection = false;  // end each section's last packet with stuffing
  bool sectionSyntax = true;      // section_syntax_indicator 1: the CRC_32 is checked
  uint32_t firstSequence = 0;     // sequence number of the first datagram (streams made in parts)
};

struct CarriedDatagram {
  uint16_t pid;
  MacAddress destination;
  std::vector<uint8_t> datagram;  // the IPv4 datagram
  size_t firstPacket;             // packets carrying its section, before drops
  size_t lastPacket;
  bool intact = true;  // false when a drop or bit error touched its packets
};

class MpeStreamGenerator {
 public:
  explicit MpeStreamGenerator(MpeStreamOptions options = {});

  // An IPv4/UDP datagram of `totalLength` bytes (28 to 65535) for `destination`.
  void AddDatagram(uint16_t pid, const MacAddress& destination, uint32_t destinationIp,
                   uint16_t port, size_t totalLength);
  // A section as given (tests of malformed or foreign sections); not listed.
  void AddSection(uint16_t pid, const std::vector<uint8_t>& section);
  // Ends every PID's packet in progress with stuffing.
  void Flush();
  // Stuffing packets until each PID's continuity counter is back at 0, so a
  // stream played in a loop stays continuous.
  void CloseContinuity();

  // Impairments applied to the stream built so far.
  void DropPacket(size_t packetIndex);
  void FlipBit(size_t packetIndex, size_t byteInPacket, uint8_t mask);

  // The transport stream (flushed) and the datagrams it carried.
  std::vector<uint8_t> Finish();
  // The same into `out`, handed over rather than copied where nothing was
  // dropped (the buffers trade places, so both keep their room); the
  // generator then holds no stream until Reset.
  void TakeStream(std::vector<uint8_t>* out);
  // Starts a new stream as a new generator with `options` would, keeping the
  // room of the buffers (a stream made part by part allocates once).
  void Reset(MpeStreamOptions options);
  const std::vector<CarriedDatagram>& datagrams() const { return carried_; }
  size_t packets() const { return packetCount_; }

  static std::vector<uint8_t> BuildUdpDatagram(uint32_t sourceIp, uint32_t destinationIp,
                                               uint16_t port, size_t totalLength,
                                               uint32_t sequence);
  static std::vector<uint8_t> BuildSection(const MacAddress& destination,
                                           const std::vector<uint8_t>& datagram,
                                           bool sectionSyntax = true, uint8_t flags = 0xC1);

 private:
  struct PendingSection {
    size_t start;  // offsets in the PID's queue
    size_t end;
    int carried;  // index into carried_, or -1
  };
  struct PidQueue {
    uint16_t pid;
    uint8_t continuity = 0;
    uint32_t packetsSent = 0;
    std::vector<uint8_t> bytes;
    size_t head = 0;
    std::vector<PendingSection> sections;
    size_t firstOpen = 0;  // first section not yet wholly sent
  };

  PidQueue& Queue(uint16_t pid);
  void CopyKept(std::vector<uint8_t>* out) const;  // the stream without the dropped packets
  void Enqueue(uint16_t pid, const std::vector<uint8_t>& section, int carried);
  void EmitFull(PidQueue& q);
  void EmitPacket(PidQueue& q);
  void EmitRaw(const uint8_t* packet188);

  MpeStreamOptions options_;
  std::vector<PidQueue> queues_;  // in the order of the PIDs' first use
  std::vector<PidQueue> spare_;   // emptied queues whose room a new PID takes
  std::vector<uint8_t> stream_;
  std::vector<CarriedDatagram> carried_;
  std::vector<bool> dropped_;
  size_t packetCount_ = 0;
  uint32_t sequence_ = 0;
  uint8_t nullContinuity_ = 0;
};

}  // namespace kvdise::sim

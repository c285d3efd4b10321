// The Ethernet II frame the virtual NIC must receive for a carried datagram:
// destination, a source of all ones, type IPv4, the datagram, padded to 60.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/mpe_stream_generator.h"

namespace kvdise::testing {

inline std::vector<uint8_t> ExpectedEthernetFrame(const sim::CarriedDatagram& d) {
  std::vector<uint8_t> frame(d.destination.begin(), d.destination.end());
  frame.insert(frame.end(), 6, 0xFF);
  frame.push_back(0x08);
  frame.push_back(0x00);
  frame.insert(frame.end(), d.datagram.begin(), d.datagram.end());
  if (frame.size() < 60) frame.resize(60, 0);
  return frame;
}

}  // namespace kvdise::testing

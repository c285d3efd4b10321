// A pcap capture file of Ethernet frames (link type 1), as Wireshark and
// tshark read it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/pcap_format.h"

namespace kvdise::sim {

class PcapWriter {
 public:
  PcapWriter() = default;
  ~PcapWriter();
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  // Creates the file and writes the global header; false when it cannot.
  bool Open(const std::string& path);
  // One record stamped `stamp`.
  bool Write(const uint8_t* frame, uint32_t length, pcap::Stamp stamp);
  bool Close();
  bool is_open() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace kvdise::sim

/*
 * Writes Ethernet frames to a pcap file through C stdio: Open writes the global header, then each
 * Write appends a record header and the frame bytes.
 */
#include "sim/pcap_writer.h"

namespace kvdise::sim {

PcapWriter::~PcapWriter() { Close(); }

bool PcapWriter::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  const pcap::GlobalHeader header = pcap::kEthernetFileHeader;
  return std::fwrite(&header, sizeof header, 1, file_) == 1;
}

bool PcapWriter::Write(const uint8_t* frame, uint32_t length, pcap::Stamp stamp) {
  if (file_ == nullptr) return false;
  const pcap::RecordHeader record = pcap::Record(stamp, length);
  return std::fwrite(&record, sizeof record, 1, file_) == 1 &&
         std::fwrite(frame, 1, length, file_) == length;
}

bool PcapWriter::Close() {
  if (file_ == nullptr) return true;
  const bool ok = std::fclose(file_) == 0;
  // Cleared even when fclose fails, since the stream is gone either way; a second Close then
  // returns true.
  file_ = nullptr;
  return ok;
}

}  // namespace kvdise::sim

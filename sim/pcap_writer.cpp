#include "sim/pcap_writer.h"

#include <chrono>

namespace kvdise::sim {
namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond time stamps, host byte order
constexpr uint16_t kVersionMajor = 2;
constexpr uint16_t kVersionMinor = 4;
constexpr uint32_t kSnapLength = 65535;
constexpr uint32_t kLinkTypeEthernet = 1;

#pragma pack(push, 1)
struct GlobalHeader {
  uint32_t magic;
  uint16_t versionMajor;
  uint16_t versionMinor;
  int32_t thisZone;
  uint32_t sigFigs;
  uint32_t snapLength;
  uint32_t linkType;
};
struct RecordHeader {
  uint32_t seconds;
  uint32_t microseconds;
  uint32_t capturedLength;
  uint32_t originalLength;
};
#pragma pack(pop)
static_assert(sizeof(GlobalHeader) == 24 && sizeof(RecordHeader) == 16, "pcap layouts");

}  // namespace

PcapWriter::~PcapWriter() { Close(); }

bool PcapWriter::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  const GlobalHeader header{kPcapMagic, kVersionMajor, kVersionMinor,    0,
                            0,          kSnapLength,   kLinkTypeEthernet};
  return std::fwrite(&header, sizeof header, 1, file_) == 1;
}

bool PcapWriter::Write(const uint8_t* frame, uint32_t length) {
  if (file_ == nullptr) return false;
  using namespace std::chrono;
  const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const RecordHeader record{static_cast<uint32_t>(now / 1000000),
                            static_cast<uint32_t>(now % 1000000), length, length};
  return std::fwrite(&record, sizeof record, 1, file_) == 1 &&
         std::fwrite(frame, 1, length, file_) == length;
}

bool PcapWriter::Close() {
  if (file_ == nullptr) return true;
  const bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

}  // namespace kvdise::sim

// The demo's store step: a small satellite store written in a temporary
// directory, listed, given new transponders for one satellite and read back.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "command.h"
#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

// The host's own file: one group with two satellites, little-endian.
class StoreWriter {
 public:
  explicit StoreWriter(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
  // Writes the low byte first whatever the host's byte order: 11954 is 0x2EB2 and goes out as B2
  // 2E 00 00.
  StoreWriter& Count(int32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      out_.put(static_cast<char>(static_cast<uint32_t>(value) >> shift));
    return *this;
  }
  // A field is exactly 20 bytes: shorter text is padded with zeros, longer text is cut. Text of 20
  // characters or more leaves no terminating zero.
  StoreWriter& Text(const std::string& text) {
    std::string field = text;
    field.resize(20, '\0');
    out_.write(field.data(), 20);
    return *this;
  }
  // Three numbers and 48 zero bytes make 60 bytes a record.
  StoreWriter& Record(int32_t first, int32_t second, int32_t third) {
    Count(first).Count(second).Count(third);
    out_.write(std::string(48, '\0').data(), 48);
    return *this;
  }
  // Flushes first, so that errors held back by buffering show up in the answer.
  bool ok() { return out_.flush().good(); }

 private:
  std::ofstream out_;
};

// The count starts at 0, so a call that leaves it alone prints nothing. The array has room for
// eight entries.
void PrintTransponders(const std::string& store, const char* name, uint32_t tag) {
  KvTransponderEntry entries[8] = {};
  int32_t count = 0;
  GetTransponderInfo(store.c_str(), name, tag, &count, entries);
  for (int32_t i = 0; i < count; ++i) {
    std::printf("    %s #%d: tag %u, values %u %u %u\n", name, i, entries[i].tag, entries[i].first,
                entries[i].second, entries[i].third);
  }
}

bool WalkTheStore() {
  // The process number in the name keeps simultaneous runs apart.
  const auto dir =
      std::filesystem::temp_directory_path() / ("kvdise-demo-satdb-" + std::to_string(::getpid()));
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::string directory = dir.string() + "/";
  const std::string store = directory + "satellite.dll";
  {
    // The inner scope closes the file before the library reads it.
    StoreWriter w(store);
    // One group name and its satellite count, then for each satellite two text fields, a
    // transponder count and that many records. The counts must match the records that follow them.
    w.Count(1).Text("Europe").Count(2);
    w.Text("Astra_19.2E").Text("").Count(2).Record(11954, 27500, 1).Record(12188, 27500, 0);
    w.Text("Hotbird_13.0E").Text("").Count(1).Record(11034, 27500, 1);
    if (!w.ok()) return false;
  }

  KvSatelliteEntry satellites[4] = {};
  int32_t lastIndex = -1;
  // The call reports the last index, not a count: two satellites give 1. The initial -1 makes the
  // loop below print nothing.
  bool ok = GetSatelliteInfo(store.c_str(), &lastIndex, satellites) == 0 && lastIndex == 1;
  for (int32_t i = 0; i <= lastIndex; ++i) {
    std::printf("    satellite %d: %s at %s\n", i, satellites[i].name, satellites[i].position);
  }
  PrintTransponders(store, "Astra", 1);

  KvTransponderEntry replacement[1] = {};
  replacement[0].first = 12603;
  replacement[0].second = 22000;
  replacement[0].third = 0;
  const int32_t count = 1;
  // Takes the directory with its trailing slash, where the reading calls take the path of the
  // store file itself.
  const uint32_t set = SetTransponderInfo(directory.c_str(), "Astra", &count, replacement);
  std::printf("    SetTransponderInfo(\"Astra\", 1 entry): %u\n", set);
  PrintTransponders(store, "Astra", 2);
  ok = ok && set == 0;

  // With an error code given, a failed removal is not thrown and does not change the step's
  // result.
  std::filesystem::remove_all(dir, error);
  return ok;
}

const DemoStepRegistrar kStep({70, "Satellite and transponder store", WalkTheStore});

}  // namespace
}  // namespace kvdise::cli

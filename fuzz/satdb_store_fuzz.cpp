// The satellite store's reader and rewrite on arbitrary file bytes: no read
// past the file, no write past what the file yields into the host's arrays,
// and a failed rewrite leaves the store byte for byte as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "kvdise/kvdise.h"
#include "platform/platform.h"
#include "sim/sim_platform.h"

namespace {

// Every satellite takes at least its label, second text and count from the
// file, every transponder its 60-byte record: the file's size bounds the entries.
constexpr size_t kSmallestSatellite = 44;
constexpr size_t kRecordSize = 60;

// One scratch directory per run, removed when the fuzzer exits. It lies in
// memory where the system offers that (/dev/shm): on a disk the rewrite's
// flushes make the run several times slower.
std::filesystem::path ScratchBase() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

struct ScratchDirectory {
  ScratchDirectory() : path(ScratchBase() / ("kvdise-satdb-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

std::string Directory() {
  static const ScratchDirectory scratch;
  return scratch.path.string() + "/";
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kvdise::sim::SimPlatform platform;
  if (!kvdise::platform::IsInstalled()) kvdise::platform::Install(&platform);

  const std::string store = Directory() + "satellite.dll";
  Write(store, data, size);

  // Exactly as many entries as the file can yield: ASan catches one more.
  std::vector<KvSatelliteEntry> satellites(size / kSmallestSatellite + 1);
  int32_t lastIndex = 0;
  Check(GetSatelliteInfo(store.c_str(), &lastIndex, satellites.data()) == 0);
  Check(lastIndex >= -1 && lastIndex < static_cast<int32_t>(size / kSmallestSatellite));

  const std::string name = lastIndex >= 0 ? std::string(satellites[0].name) : "Astra";
  std::vector<KvTransponderEntry> transponders(size / kRecordSize + 1);
  int32_t count = -1;
  Check(GetTransponderInfo(store.c_str(), name.c_str(), 1, &count, transponders.data()) == 0);
  Check(count >= 0 && count <= static_cast<int32_t>(size / kRecordSize));

  KvTransponderEntry entry{};
  entry.first = 12345;
  const int32_t one = 1;
  const std::vector<uint8_t> before(data, data + size);
  if (SetTransponderInfo(Directory().c_str(), name.c_str(), &one, &entry) != 0) {
    Check(Read(store) == before);
  } else {
    // The rewritten store walks to the same satellites.
    int32_t lastIndexAfter = 0;
    std::vector<KvSatelliteEntry> after(satellites.size() + 1);
    Check(GetSatelliteInfo(store.c_str(), &lastIndexAfter, after.data()) == 0);
    Check(lastIndexAfter == lastIndex);
  }
  Check(!std::filesystem::exists(Directory() + "satellite.dat"));
  return 0;
}

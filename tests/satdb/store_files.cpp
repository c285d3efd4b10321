/*
 * Builds store files for the tests and clears them away afterwards. Calls on a StoreBytes append
 * to one vector and return the object, so a chain spells a file from its first byte to its last.
 * Nothing checks a count against what follows it, which lets tests spell damaged stores too.
 * WriteBytes puts such a vector on disk and ReadBytes fetches a file back for comparison.
 */
#include "store_files.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>

namespace kvdise::satdb::testing {

TempDir::TempDir() {
  static std::atomic<int> serial{0};
  // Random per process, numbered within it: parallel suites never share one.
  static const std::string run = std::to_string(std::random_device{}());
  path_ = std::filesystem::temp_directory_path() /
          ("kvdise-satdb-" + run + "-" + std::to_string(serial++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code, a file system error is reported instead of thrown; a throw leaving a
  // destructor would end the test process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

StoreBytes& StoreBytes::Count(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  // Lowest byte first: 11954 is 0x2EB2 and becomes B2 2E 00 00, while -3 becomes FD FF FF FF.
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
  return *this;
}

StoreBytes& StoreBytes::Text(const std::string& text) {
  std::string field = text.substr(0, 20);
  field.resize(20, '\0');
  bytes_.insert(bytes_.end(), field.begin(), field.end());
  return *this;
}

StoreBytes& StoreBytes::Record(int32_t first, int32_t second, int32_t third, uint8_t fill) {
  Count(first).Count(second).Count(third);
  bytes_.insert(bytes_.end(), 48, fill);
  return *this;
}

StoreBytes& StoreBytes::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kvdise::satdb::testing

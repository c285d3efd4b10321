/*
 * Builds a small satellite store in memory, writes it to disk, and checks that a given file has
 * the same layout. A store is a group count, then for each group a text field and a satellite
 * count, then for each satellite two text fields, a transponder count and that many fixed-size
 * records. The writer and the checker share the size constants, so a layout change must be made in
 * both.
 */
#include "sample_store.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kvdise::cli {
namespace {

constexpr size_t kTextField = 20;
constexpr size_t kRecordSize = 60;
constexpr size_t kCountSize = 4;

// The host's file, little-endian.
class StoreBytes {
 public:
  StoreBytes& Count(int32_t value) {
    // Low byte first: 27500 is 0x6B6C and becomes 6C 6B 00 00. The cast to unsigned keeps the
    // shift well defined for negative values.
    for (int shift = 0; shift < 32; shift += 8)
      bytes_.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    return *this;
  }
  StoreBytes& Text(const std::string& text) {
    std::string field = text;
    // Pads with zeros or cuts to exactly 20 bytes; a text of 20 or more characters leaves no
    // terminating zero.
    field.resize(kTextField, '\0');
    bytes_.insert(bytes_.end(), field.begin(), field.end());
    return *this;
  }
  // Frequency in MHz, symbol rate in ksym/s, polarisation 1 = horizontal.
  StoreBytes& Record(int32_t frequency, int32_t symbolRate, int32_t horizontal) {
    Count(frequency).Count(symbolRate).Count(horizontal);
    // Three counts take 12 bytes, so 48 zeros fill the record up to 60.
    bytes_.insert(bytes_.end(), kRecordSize - 3 * kCountSize, 0);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The caller must have checked that four bytes remain at this offset. The top byte is widened to
// unsigned before its shift, since 0x80 or more shifted by 24 would not fit an int.
int32_t ReadCount(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                              static_cast<uint32_t>(b[at + 3]) << 24);
}

// Stops at the first zero, so whatever follows it in the field is ignored. An empty field and
// bytes from 0x80 up are accepted.
bool IsLabel(const uint8_t* field) {
  for (size_t i = 0; i < kTextField && field[i] != 0; ++i) {
    if (field[i] < 0x20 || field[i] == 0x7F) return false;
  }
  return true;
}

}  // namespace

// Each Count must equal the number of entries chained after it, as nothing here checks it; a wrong
// one shifts everything a reader takes next.
std::vector<uint8_t> SampleStoreBytes() {
  StoreBytes s;
  s.Count(2);
  s.Text("Europe").Count(3);
  s.Text("Astra_19.2E")
      .Text("")
      .Count(3)
      .Record(11954, 27500, 1)
      .Record(12188, 27500, 1)
      .Record(12551, 22000, 0);
  s.Text("Hotbird_13.0E").Text("").Count(2).Record(11034, 27500, 0).Record(11727, 27500, 0);
  s.Text("Eutelsat_5W").Text("").Count(1).Record(11596, 29950, 0);
  s.Text("Americas").Count(1);
  s.Text("Galaxy_97W").Text("").Count(1).Record(11720, 20000, 1);
  return s.bytes();
}

bool WriteSampleStore(const std::string& path) {
  const std::vector<uint8_t> bytes = SampleStoreBytes();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose may overwrite errno, so the value left by a failed write is kept and put back. A failed
  // close also counts as failure, because buffered bytes may reach the disk only then.
  const int saved = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) errno = saved;
  return written && closed;
}

std::string StoreLayoutProblem(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";  // the library reports that it cannot open it
  std::vector<uint8_t> b;
  uint8_t block[65536];
  size_t n = 0;
  constexpr size_t kLargestStore = 64u << 20;
  // Reading stops soon after the limit is passed, so a huge file is never held whole.
  while ((n = std::fread(block, 1, sizeof block, file)) > 0 && b.size() <= kLargestStore) {
    b.insert(b.end(), block, block + n);
  }
  std::fclose(file);
  if (b.size() > kLargestStore) return "larger than any satellite store";
  size_t at = 0;
  // The subtraction cannot wrap, because each advance of at follows a check that the bytes are
  // there.
  auto have = [&](size_t bytes) { return b.size() - at >= bytes; };
  if (!have(kCountSize)) return "too short for a satellite store";
  const int32_t groups = ReadCount(b, at);
  at += kCountSize;
  // A zero or negative count skips the loop, and an absurdly large one ends at the first group
  // that does not fit.
  for (int32_t g = 0; g < groups; ++g) {
    if (!have(kTextField + kCountSize))
      return "group " + std::to_string(g + 1) + " runs past the end of the file";
    const int32_t satellites = ReadCount(b, at + kTextField);
    at += kTextField + kCountSize;
    for (int32_t s = 0; s < satellites; ++s) {
      if (!have(2 * kTextField + kCountSize)) return "a satellite runs past the end of the file";
      if (!IsLabel(&b[at])) return "a satellite label is not text";
      const int32_t transponders = ReadCount(b, at + 2 * kTextField);
      at += 2 * kTextField + kCountSize;
      if (transponders > 0) {
        // Multiplied in 64 bits, so a count near the int32 limit cannot wrap to a small size and
        // pass.
        if (static_cast<uint64_t>(transponders) * kRecordSize > b.size() - at) {
          return "a satellite's transponders run past the end of the file";
        }
        at += static_cast<size_t>(transponders) * kRecordSize;
      }
    }
  }
  // A host's store ends with its last group.
  if (at != b.size()) return std::to_string(b.size() - at) + " bytes follow the last group";
  return "";
}

}  // namespace kvdise::cli

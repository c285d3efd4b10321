// Store files for the tests: a temporary directory per test and a writer of
// the store's layout that spells every field out byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvdise::satdb::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory string a host passes: the path with a trailing separator.
  std::string directory() const { return path_.string() + "/"; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Appends fields of the store layout, little-endian.
class StoreBytes {
 public:
  StoreBytes& Count(int32_t value);
  // A 20-byte text field: the text, then 0 bytes to fill it (no terminator
  // when the text takes all 20).
  StoreBytes& Text(const std::string& text);
  StoreBytes& Group(const std::string& name, int32_t satellites) {
    return Text(name).Count(satellites);
  }
  StoreBytes& Satellite(const std::string& label, int32_t records) {
    return Text(label).Text("second text").Count(records);
  }
  // A 60-byte record: three values, then 48 bytes of `fill`.
  StoreBytes& Record(int32_t first, int32_t second, int32_t third, uint8_t fill = 0x5A);
  StoreBytes& Raw(const std::vector<uint8_t>& bytes);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace kvdise::satdb::testing

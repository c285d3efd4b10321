// A Linux TAP interface as the virtual NIC's far side: each frame written to
// it enters the kernel's network stack as if a network adapter received it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kvdise::cli {

class TapOutput {
 public:
  TapOutput() = default;
  ~TapOutput();
  TapOutput(const TapOutput&) = delete;
  TapOutput& operator=(const TapOutput&) = delete;

  // Creates the TAP interface `name` (or attaches to it when it exists), gives
  // it the hardware address `mac`, so that frames for that address are the
  // interface's own, and brings it up. False with error() set.
  bool Open(const std::string& name, const uint8_t* mac);
  void Write(const uint8_t* frame, uint32_t length);
  void Close();

  const std::string& error() const { return error_; }
  uint64_t frames() const { return frames_; }
  uint64_t refused() const { return refused_; }  // frames the interface did not take

 private:
  int fd_ = -1;
  std::string error_;
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> refused_{0};
};

}  // namespace kvdise::cli

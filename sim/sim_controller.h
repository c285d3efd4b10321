// The controller behind a legacy receiver's command request: ControlPackets
// are answered by handlers keyed by the command code (packet byte 2).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace kvdise::sim {

class SimController {
 public:
  // `packet` is the 9-byte ControlPacket; write the 9-byte reply. False refuses.
  using CommandHandler = std::function<bool(const uint8_t* packet, uint8_t* reply)>;

  void OnCommand(uint8_t commandCode, CommandHandler handler);
  // Fallback for codes without a handler (default: accept, reply zeros).
  void OnOtherCommand(CommandHandler handler);

  // The request handler's body: validates the 9-byte buffers, then dispatches.
  bool HandlePacket(const std::vector<uint8_t>& input, uint8_t* output, uint32_t outputSize,
                    uint32_t* returned);

  std::vector<std::vector<uint8_t>> packets() const;

 private:
  mutable std::mutex mutex_;
  std::map<uint8_t, CommandHandler> handlers_;
  CommandHandler other_;
  std::vector<std::vector<uint8_t>> packets_;
};

}  // namespace kvdise::sim

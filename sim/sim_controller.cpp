/*
 * Answers 9-byte command packets through registered handlers, looked up under the lock but called
 * outside it, so a handler may itself register handlers or read the packet list.
 */
#include "sim/sim_controller.h"

#include <cstring>

namespace kvdise::sim {

void SimController::OnCommand(uint8_t commandCode, CommandHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[commandCode] = std::move(handler);
}

void SimController::OnOtherCommand(CommandHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  other_ = std::move(handler);
}

bool SimController::HandlePacket(const std::vector<uint8_t>& input, uint8_t* output,
                                 uint32_t outputSize, uint32_t* returned) {
  if (input.size() != 9 || output == nullptr || outputSize < 9) return false;
  CommandHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before dispatch, so refused packets are listed too; wrongly sized ones are not.
    packets_.push_back(input);
    auto it = handlers_.find(input[2]);
    handler = it != handlers_.end() ? it->second : other_;
  }
  uint8_t reply[9] = {};
  // With no handler at all, the zeroed reply is accepted; a refusal leaves `output` untouched.
  if (handler && !handler(input.data(), reply)) return false;
  std::memcpy(output, reply, 9);
  *returned = 9;
  return true;
}

std::vector<std::vector<uint8_t>> SimController::packets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return packets_;
}

}  // namespace kvdise::sim

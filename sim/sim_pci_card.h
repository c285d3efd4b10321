// A simulated PCI card: a video device (controller commands and controller
// messages) and an audio device (data reception).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_controller.h"
#include "sim/sim_device.h"

namespace kvdise::sim {

class SimPciCard {
 public:
  // Handles one controller message (the whole frame as sent); true when it
  // was for this handler. A handler may queue replies with QueueReply.
  using MessageHandler = std::function<bool(const std::vector<uint8_t>& message)>;

  // number -1: the unnumbered devices "\\.\zvvid" / "\\.\zvaud".
  explicit SimPciCard(int number);

  int number() const { return number_; }
  std::string video_path() const;
  std::string audio_path() const;
  SimDevice& video() { return video_; }
  SimDevice& audio() { return audio_; }
  SimController& controller() { return controller_; }

  // The six-character model code the controller answers; nullopt refuses the query.
  void SetModelCode(std::optional<std::string> code);
  // The 256-byte reply to the CI application-information message.
  void SetAppInfoReply(std::vector<uint8_t> reply);

  void OnMessage(MessageHandler handler);
  void QueueReply(std::vector<uint8_t> reply);
  std::vector<std::vector<uint8_t>> messages() const;

 private:
  bool HandleMessage(const Request& request);
  bool ReceiveReply(uint8_t* output, uint32_t outputSize, uint32_t* returned);

  int number_;
  SimDevice video_;
  SimDevice audio_;
  SimController controller_;
  mutable std::mutex mutex_;
  std::optional<std::string> modelCode_;
  std::vector<uint8_t> appInfoReply_;
  std::vector<MessageHandler> messageHandlers_;
  std::deque<std::vector<uint8_t>> replies_;
  std::vector<std::vector<uint8_t>> messages_;
};

}  // namespace kvdise::sim

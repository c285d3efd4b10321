/*
 * Serves the control requests of a simulated video device. Controller packets go to the
 * SimController, sent messages are recorded and then answered from a preset reply or offered to
 * the registered handlers, and receive requests hand out queued replies, oldest first. Only that
 * queue joins a send to a receive, so a reply must be queued before the receive meant to fetch it.
 */
#include "sim/sim_pci_card.h"

#include <algorithm>
#include <cstring>

#include "device/device_paths.h"
#include "device/request_codes.h"

namespace kvdise::sim {
namespace {

constexpr uint8_t kModelQueryCommand = 0x06;
// Payload of the CI application-information message.
constexpr uint8_t kAppInfoPayload[] = {0x40, 0x00, 0x00, 0x01};

// Two's complement of the 8-bit sum of bytes 1 to 7.
uint8_t FrameChecksum(const uint8_t* frame) {
  // Byte 0 stays out of the sum. If bytes 1 to 7 add up to 0x1F0, sum wraps to 0xF0 and the result
  // is 0x10, so bytes 1 to 8 together give 0 modulo 256.
  uint8_t sum = 0;
  for (int i = 1; i <= 7; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  return static_cast<uint8_t>(-sum);
}

}  // namespace

SimPciCard::SimPciCard(int number)
    : number_(number), video_("PCI video"), audio_("PCI audio"), modelCode_("SKY-KA") {
  video_.On(device::kPciControllerCommand,
            [this](const Request& r, uint8_t* out, uint32_t size, uint32_t* returned) {
              return controller_.HandlePacket(r.input, out, size, returned);
            });
  video_.On(device::kPciMessageSend,
            [this](const Request& r, uint8_t*, uint32_t, uint32_t*) { return HandleMessage(r); });
  video_.On(device::kPciMessageReceive,
            [this](const Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
              return ReceiveReply(out, size, returned);
            });
  controller_.OnCommand(kModelQueryCommand, [this](const uint8_t*, uint8_t* reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!modelCode_) return false;
    // Only bytes 2 to 7 are free for the code, before the checksum; a longer code is cut, and a
    // shorter one leaves the rest of those bytes as they were.
    const size_t n = std::min<size_t>(modelCode_->size(), 6);
    std::memcpy(reply + 2, modelCode_->data(), n);
    // Like every frame the controller sends, the reply ends in its checksum, so
    // byte 8 is not 0 after a full six-character code.
    reply[8] = FrameChecksum(reply);
    return true;
  });
  appInfoReply_.assign(device::kMessageReplySize, 0);
}

std::string SimPciCard::video_path() const {
  return number_ < 0 ? device::kPciVideoPath
                     : device::NumberedPath(device::kPciVideoNumberedPrefix, number_);
}

std::string SimPciCard::audio_path() const {
  return number_ < 0 ? device::kPciAudioPath
                     : device::NumberedPath(device::kPciAudioNumberedPrefix, number_);
}

void SimPciCard::SetModelCode(std::optional<std::string> code) {
  std::lock_guard<std::mutex> lock(mutex_);
  modelCode_ = std::move(code);
}

void SimPciCard::SetAppInfoReply(std::vector<uint8_t> reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  reply.resize(device::kMessageReplySize, 0);
  appInfoReply_ = std::move(reply);
}

void SimPciCard::OnMessage(MessageHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  messageHandlers_.push_back(std::move(handler));
}

void SimPciCard::QueueReply(std::vector<uint8_t> reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(std::move(reply));
}

std::vector<std::vector<uint8_t>> SimPciCard::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool SimPciCard::HandleMessage(const Request& request) {
  const std::vector<uint8_t>& message = request.input;
  // Handlers run from a copy after mutex_ is released, because a handler may call QueueReply,
  // which locks the same non-recursive mutex and would deadlock.
  std::vector<MessageHandler> handlers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
    // The payload starts at offset 2, so the message needs at least 6 bytes before the comparison
    // may read it. A match is answered here and never reaches the handlers.
    if (message.size() >= 2 + sizeof kAppInfoPayload &&
        std::equal(std::begin(kAppInfoPayload), std::end(kAppInfoPayload), message.begin() + 2)) {
      replies_.push_back(appInfoReply_);
      return true;
    }
    handlers = messageHandlers_;
  }
  for (auto& handler : handlers) {
    if (handler(message)) return true;
  }
  return true;  // the controller takes any message
}

bool SimPciCard::ReceiveReply(uint8_t* output, uint32_t outputSize, uint32_t* returned) {
  if (output == nullptr) return false;
  std::vector<uint8_t> reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!replies_.empty()) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
  }
  // Clearing the whole buffer first pads a short reply, and makes a receive on an empty queue
  // succeed with zeros.
  std::memset(output, 0, outputSize);
  std::memcpy(output, reply.data(), std::min<size_t>(reply.size(), outputSize));
  *returned = outputSize;
  return true;
}

}  // namespace kvdise::sim

/*
 * Builds the byte messages that open, read, answer and close the CI menu. Each builder passes a
 * command and its tail to CiFrame, which puts the CI address in front, and Frame has
 * BuildControllerMessage wrap the payload and report the size to send. Nothing is sent here and no
 * state is kept.
 */
#include "ci/ci_menu_messages.h"

#include <cstring>

#include "device/control_packet.h"

namespace kvdise::ci {
namespace {

// Every menu message is addressed to the CI slot's application layer.
constexpr uint8_t kCiMessage[] = {0x40, 0x00, 0x00};

constexpr uint8_t kMenuOpen = 0x09;
constexpr uint8_t kObjectFetch = 0x0D;
constexpr uint8_t kMenuClose = 0x0E;
constexpr uint8_t kMenuAnswer = 0x0B;
constexpr uint8_t kEnquiryAnswer = 0x08;

constexpr uint8_t kAnswerFollows = 0x01;  // enquiry answer carries text
constexpr uint8_t kAnswerCancelled = 0x00;

// The menu answer goes out with two 0 bytes after its checksum.
constexpr size_t kMenuAnswerPadding = 2;

MenuMessage Frame(const uint8_t* payload, size_t payloadSize) {
  MenuMessage message = {};
  message.size =
      device::BuildControllerMessage(payload, payloadSize, message.bytes, sizeof message.bytes);
  return message;
}

// 40 00 00 command, then `tail`.
MenuMessage CiFrame(uint8_t command, const uint8_t* tail, size_t tailSize) {
  uint8_t payload[kMenuMessageCapacity] = {};
  std::memcpy(payload, kCiMessage, sizeof kCiMessage);
  payload[sizeof kCiMessage] = command;
  // The longest tail is 249 bytes, making a 253-byte payload; with the start byte, length byte and
  // checksum the frame fills the 256-byte buffer exactly.
  std::memcpy(payload + sizeof kCiMessage + 1, tail, tailSize);
  return Frame(payload, sizeof kCiMessage + 1 + tailSize);
}

MenuMessage SimpleRequest(uint8_t command) {
  const uint8_t tail[] = {0x00, 0x00};
  return CiFrame(command, tail, sizeof tail);
}

}  // namespace

MenuMessage MenuOpenMessage() { return SimpleRequest(kMenuOpen); }
MenuMessage ObjectFetchMessage() { return SimpleRequest(kObjectFetch); }
MenuMessage MenuCloseMessage() { return SimpleRequest(kMenuClose); }

MenuMessage MenuAnswerMessage(uint8_t item) {
  const uint8_t tail[] = {0x01, 0x00, item};
  MenuMessage message = CiFrame(kMenuAnswer, tail, sizeof tail);
  message.size += kMenuAnswerPadding;  // the buffer is zero beyond the frame
  return message;
}

bool EnquiryAnswerMessage(const uint8_t* answer, size_t length, MenuMessage* out) {
  if (length > kMaxAnswerBytes) return false;
  uint8_t tail[3 + kMaxAnswerBytes] = {};
  // Counts the flag byte plus the text, so 5 characters give 6; the maximum of 246 gives 247 and
  // still fits a byte.
  tail[0] = static_cast<uint8_t>(1 + length);
  tail[1] = 0x00;
  tail[2] = length == 0 ? kAnswerCancelled : kAnswerFollows;
  // A cancel does not read `answer`, so it may be null when length is 0.
  if (length > 0) std::memcpy(tail + 3, answer, length);
  *out = CiFrame(kEnquiryAnswer, tail, 3 + length);
  return out->size != 0;
}

}  // namespace kvdise::ci

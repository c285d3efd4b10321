// The controller messages of the CI menu dialogue, framed for the PCI card's
// message-send request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvdise::ci {

// Room of one message buffer; an enquiry answer carries at most 246 bytes.
inline constexpr size_t kMenuMessageCapacity = 256;
inline constexpr size_t kMaxAnswerBytes = 246;

struct MenuMessage {
  uint8_t bytes[kMenuMessageCapacity];
  size_t size;  // bytes to send
};

MenuMessage MenuOpenMessage();     // AA 07 40 00 00 09 00 00 B0
MenuMessage ObjectFetchMessage();  // AA 07 40 00 00 0D 00 00 AC
MenuMessage MenuCloseMessage();    // AA 07 40 00 00 0E 00 00 AB
// AA 08 40 00 00 0B 01 00 item checksum, then two 0 bytes (12 sent).
MenuMessage MenuAnswerMessage(uint8_t item);
// AA (8+L) 40 00 00 08 (1+L) 00 01 answer... checksum; L = 0 gives the enquiry
// cancel AA 08 40 00 00 08 01 00 00 AF. False when L exceeds 246.
bool EnquiryAnswerMessage(const uint8_t* answer, size_t length, MenuMessage* out);

}  // namespace kvdise::ci

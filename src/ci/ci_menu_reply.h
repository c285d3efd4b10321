// Reading the CI module's 256-byte answer to an object fetch into the host's
// CIMenu record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvdise/kvdise_ci_menu.h"

namespace kvdise::ci {

// Reply byte 3: the object the module presents.
inline constexpr uint8_t kReplyMenu = 10;
inline constexpr uint8_t kReplyList = 12;
inline constexpr uint8_t kReplyEnquiry = 7;

// Fills the fields the object carries and returns its kind (KV_CI_OBJECT_*);
// an unrecognised reply returns KV_CI_OBJECT_NONE and changes nothing. Every
// text is cut at the end of the reply and at the end of its field, and items
// whose text would start beyond the reply are not counted.
uint32_t ReadMenuReply(const uint8_t* reply, size_t replySize, KvCIMenu* menu);

}  // namespace kvdise::ci

// The CI module's menu replies: any bytes, of any length, must read into the
// host's record without a read past the reply or a write past a field, and
// leave every text terminated inside its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ci/ci_menu_reply.h"

namespace {

void RequireTerminated(const char* field, size_t size) {
  if (std::memchr(field, 0, size) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The exact size keeps the sanitizer's eye on every byte past the reply.
  uint8_t* reply = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size > 0) std::memcpy(reply, data, size);
  KvCIMenu menu;
  std::memset(&menu, 0, sizeof menu);
  const uint32_t kind = kvdise::ci::ReadMenuReply(reply, size, &menu);
  std::free(reply);

  if (kind > KV_CI_OBJECT_ENQUIRY) std::abort();
  if (menu.choiceCount < 0 || menu.choiceCount > KV_CI_MAX_CHOICES) std::abort();
  RequireTerminated(menu.title, sizeof menu.title);
  RequireTerminated(menu.subtitle, sizeof menu.subtitle);
  RequireTerminated(menu.bottomText, sizeof menu.bottomText);
  RequireTerminated(menu.enquiryText, sizeof menu.enquiryText);
  for (const auto& choice : menu.choices) RequireTerminated(choice, sizeof choice);
  return 0;
}

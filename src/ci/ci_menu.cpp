#include "ci/ci_menu.h"

#include "ci/ci_menu_messages.h"
#include "ci/ci_menu_reply.h"
#include "device/connection.h"
#include "device/request_codes.h"

namespace kvdise::ci {

CiMenuState g_ciMenuState;

void ResetCiMenuState() { g_ciMenuState = CiMenuState{KV_CI_OBJECT_NONE}; }

namespace {

using device::g_connection;

constexpr uint32_t kDone = 0;
constexpr uint32_t kFailed = 1;

bool Send(const MenuMessage& message) {
  uint32_t returned = 0;
  return Os().DeviceControl(g_connection.pciVideo, device::kPciMessageSend, message.bytes,
                            static_cast<uint32_t>(message.size), nullptr, 0, &returned);
}

// The answer that the last object calls for; false when there is none to
// give (no object yet, or an answer longer than a message carries).
bool AnswerForLastObject(const KvCIMenu& menu, MenuMessage* message) {
  switch (g_ciMenuState.menuObjectKind) {
    case KV_CI_OBJECT_MENU:
      *message = MenuAnswerMessage(static_cast<uint8_t>(menu.choice & 0xFF));
      return true;
    case KV_CI_OBJECT_LIST:
      *message = MenuAnswerMessage(0);  // a list is acknowledged, not chosen from
      return true;
    case KV_CI_OBJECT_ENQUIRY:
      return EnquiryAnswerMessage(menu.answerText, menu.answerLength, message);
    default:
      return false;
  }
}

// Fetch, wait, receive, read. The record changes only once every request of
// the call has succeeded.
uint32_t FetchObject(KvCIMenu* menu, uint32_t* kind) {
  if (!Send(ObjectFetchMessage())) return kFailed;
  Os().Sleep(kWaitAfterFetchMs);
  uint8_t reply[device::kMessageReplySize] = {};
  uint32_t returned = 0;
  if (!Os().DeviceControl(g_connection.pciVideo, device::kPciMessageReceive, nullptr, 0, reply,
                          sizeof reply, &returned)) {
    return kFailed;
  }
  g_ciMenuState.menuObjectKind = ReadMenuReply(reply, sizeof reply, menu);
  if (g_ciMenuState.menuObjectKind == KV_CI_OBJECT_NONE) return kFailed;
  *kind = g_ciMenuState.menuObjectKind;
  return kDone;
}

}  // namespace

uint32_t InitCIMenu(KvCIMenu* menu, uint32_t* kind) {
  if (menu == nullptr || kind == nullptr || !device::IsOpen(g_connection.pciVideo)) {
    return kFailed;
  }
  if (!Send(MenuOpenMessage())) return kFailed;
  Os().Sleep(kWaitAfterSendMs);
  return FetchObject(menu, kind);
}

uint32_t Answer(KvCIMenu* menu, uint32_t fetchOnly, uint32_t* kind) {
  if (menu == nullptr || kind == nullptr || !device::IsOpen(g_connection.pciVideo)) {
    return kFailed;
  }
  if (fetchOnly == 0) {
    MenuMessage answer = {};
    if (!AnswerForLastObject(*menu, &answer)) return kFailed;
    if (!Send(answer)) return kFailed;
    Os().Sleep(kWaitAfterSendMs);
  }
  return FetchObject(menu, kind);
}

uint32_t CloseCIMenu() {
  if (!device::IsOpen(g_connection.pciVideo)) return kFailed;
  return Send(MenuCloseMessage()) ? kDone : kFailed;
}

}  // namespace kvdise::ci

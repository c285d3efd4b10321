// The CI menu dialogue: opening the module's menu, answering its objects and
// closing it, over the PCI card's message requests.
#pragma once

#include <cstdint>

#include "kvdise/kvdise_ci_menu.h"

namespace kvdise::ci {

struct CiMenuState {
  // Kind of the last object read (KV_CI_OBJECT_*); Answer picks its message by
  // it. Only a reply moves it: closing the menu or the connection does not.
  uint32_t menuObjectKind;
};

extern CiMenuState g_ciMenuState;

void ResetCiMenuState();

// Fixed waits of the exchange; the module is not asked earlier.
inline constexpr uint32_t kWaitAfterSendMs = 2000;
inline constexpr uint32_t kWaitAfterFetchMs = 3000;

uint32_t InitCIMenu(KvCIMenu* menu, uint32_t* kind);
uint32_t Answer(KvCIMenu* menu, uint32_t fetchOnly, uint32_t* kind);
uint32_t CloseCIMenu();

}  // namespace kvdise::ci

// Exports of the CI menu dialogue.
#include "ci/ci_menu.h"
#include "kvdise/kvdise.h"

// Both pointers and the result pass straight through, so the rules for null arguments are those of
// the ci module.
KVDISE_API(uint32_t) InitCIMenu(KvCIMenu* menu, uint32_t* kind) {
  return kvdise::ci::InitCIMenu(menu, kind);
}

KVDISE_API(uint32_t) Answer(KvCIMenu* menu, uint32_t fetchOnly, uint32_t* kind) {
  return kvdise::ci::Answer(menu, fetchOnly, kind);
}

KVDISE_API(uint32_t) CloseCIMenu(void) { return kvdise::ci::CloseCIMenu(); }

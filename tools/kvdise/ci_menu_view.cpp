/*
 * Prints one CI menu object to stdout, choosing the layout by kind: an enquiry shows its question
 * and expected answer length, while a menu or list shows title, subtitle, choices and bottom text.
 */
#include "ci_menu_view.h"

#include <cstdio>
#include <cstring>

namespace kvdise::cli {

void PrintMenuObject(const KvCIMenu& menu, uint32_t kind) {
  if (kind == KV_CI_OBJECT_ENQUIRY) {
    std::printf("  [enquiry] %s\n", menu.enquiryText);
    std::printf("  (%u characters expected%s)\n", menu.answerLength,
                menu.blindAnswer ? ", hidden while typed" : "");
    return;
  }
  std::printf("  [%s] %s\n", kind == KV_CI_OBJECT_MENU ? "menu" : "list", menu.title);
  if (menu.subtitle[0] != 0) std::printf("  %s\n", menu.subtitle);
  // Caps the choices read at KV_CI_MAX_CHOICES, whatever count the object carries.
  for (int32_t i = 0; i < menu.choiceCount && i < KV_CI_MAX_CHOICES; ++i) {
    if (kind == KV_CI_OBJECT_MENU) {
      // Numbered from 1, so index 0 shows as 1.
      std::printf("    %d. %s\n", i + 1, menu.choices[i]);
    } else {
      std::printf("    %s\n", menu.choices[i]);
    }
  }
  // A list without items shows its bottom text as its only item: once is enough.
  const bool bottomIsTheItem = kind == KV_CI_OBJECT_LIST && menu.choiceCount == 1 &&
                               std::strcmp(menu.choices[0], menu.bottomText) == 0;
  if (menu.bottomText[0] != 0 && !bottomIsTheItem) std::printf("  %s\n", menu.bottomText);
}

}  // namespace kvdise::cli

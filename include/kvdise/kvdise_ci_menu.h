/**
 * @file kvdise_ci_menu.h
 * The menu dialogue with the CI module in the PCI card's slot.
 *
 * A dialogue is InitCIMenu, then Answer as often as the user acts, then
 * CloseCIMenu. The module presents one object at a time: a menu (choose an
 * item), a list (acknowledge it) or an enquiry (type an answer). Each call
 * blocks for the module's fixed waits: InitCIMenu at least 5 s, Answer 5 s
 * (3 s when it only fetches).
 */
#pragma once

#include <stddef.h>

#include "kvdise/kvdise_api.h"

/** Kind of the last object the module presented. */
enum {
  KV_CI_OBJECT_NONE = 0,
  KV_CI_OBJECT_MENU = 1,
  KV_CI_OBJECT_LIST = 2,
  KV_CI_OBJECT_ENQUIRY = 3
};

/** Most items a menu or list carries. */
#define KV_CI_MAX_CHOICES 9
/** Room of one item: 41 characters and the terminating 0. */
#define KV_CI_CHOICE_SIZE 42
/** Most answer bytes one enquiry answer carries. */
#define KV_CI_MAX_ANSWER 246

/**
 * The host's record of the dialogue, natural alignment. Text fields are
 * NUL-terminated; fields an object does not carry keep their contents, and
 * items beyond choiceCount keep stale text.
 */
typedef struct KvCIMenu {
  char title[256];                                    /**< menu, list: title */
  char subtitle[256];                                 /**< menu, list: subtitle */
  char bottomText[256];                               /**< menu, list: bottom line */
  char choices[KV_CI_MAX_CHOICES][KV_CI_CHOICE_SIZE]; /**< menu, list: the items in order */
  int32_t choiceCount;     /**< menu, list: valid entries of choices, 0 to 9 */
  uint32_t enquiryPending; /**< set to 1 by an enquiry; never cleared by the library */
  uint32_t blindAnswer;    /**< enquiry: 1 when the answer should not be shown as typed */
  /** enquiry: the answer length the module expects; the host may change it.
      Answer sends this many bytes of answerText (0 cancels the enquiry). */
  uint32_t answerLength;
  char enquiryText[256];   /**< enquiry: the prompt */
  uint32_t choice;         /**< the host's selected item (1-based, 0 goes back); low 8 bits sent */
  uint8_t answerText[256]; /**< the host's answer to the enquiry */
} KvCIMenu;

KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, subtitle) == 256, "subtitle at 256");
KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, bottomText) == 512, "bottomText at 512");
KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, choices) == 768, "choices at 768");
KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, choiceCount) == 1148, "1146 aligned to 4");
KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, enquiryPending) == 1152, "enquiryPending at 1152");
KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, blindAnswer) == 1156, "blindAnswer at 1156");
KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, answerLength) == 1160, "answerLength at 1160");
KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, enquiryText) == 1164, "enquiryText at 1164");
KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, choice) == 1420, "choice at 1420");
KVDISE_STATIC_ASSERT(offsetof(KvCIMenu, answerText) == 1424, "answerText at 1424");
KVDISE_STATIC_ASSERT(sizeof(KvCIMenu) == 1680, "1424 + 256");

/**
 * Opens the module's menu and reads its first object.
 * @param menu host record; receives the object's texts and fields
 * @param kind receives the object's kind (KV_CI_OBJECT_*)
 * @return 0 with *kind set to the object's kind (KV_CI_OBJECT_*); 1 when the
 *         card is not open, a request failed or the module's answer is not an
 *         object (then *kind is not written).
 */
KVDISE_API(uint32_t) InitCIMenu(KvCIMenu* menu, uint32_t* kind);

/**
 * Sends the user's reaction to the last object and reads the next one.
 * @param menu the record InitCIMenu filled, with the host's choice or answer
 *        in it; receives the next object
 * @param kind receives the next object's kind (KV_CI_OBJECT_*)
 * @param fetchOnly 0: answer first (the item in menu->choice for a menu, an
 *        acknowledgement for a list, answerLength bytes of answerText for an
 *        enquiry); non-zero: only fetch the next object
 * @return as InitCIMenu; also 1 with nothing sent when there is no object to
 *         answer or answerLength exceeds KV_CI_MAX_ANSWER.
 */
KVDISE_API(uint32_t) Answer(KvCIMenu* menu, uint32_t fetchOnly, uint32_t* kind);

/**
 * Closes the module's menu.
 * @return 0 sent; 1 the card is not open or the request failed.
 */
KVDISE_API(uint32_t) CloseCIMenu(void);

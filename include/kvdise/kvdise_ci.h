/**
 * @file kvdise_ci.h
 * Receiver model identification and CI module information.
 */
#pragma once

#include <stddef.h>

#include "kvdise/kvdise_api.h"

/** Application information of the CI module in the PCI card's slot. */
typedef struct KvCIAppInfo {
  uint32_t applicationType;         /**< the module's application type */
  uint32_t applicationManufacturer; /**< the module's application manufacturer */
  uint32_t manufacturerCode;        /**< the module's manufacturer code */
  /** The module's menu string, NUL-terminated, at most 244 characters. */
  char menuString[245];
} KvCIAppInfo;

KVDISE_STATIC_ASSERT(offsetof(KvCIAppInfo, applicationManufacturer) == 4, "at 4");
KVDISE_STATIC_ASSERT(offsetof(KvCIAppInfo, manufacturerCode) == 8, "at 8");
KVDISE_STATIC_ASSERT(offsetof(KvCIAppInfo, menuString) == 12, "at 12");
KVDISE_STATIC_ASSERT(sizeof(KvCIAppInfo) == 260, "12 + 245, padded to 4");

/**
 * Identifies the open PCI card's model (InitDise does this already) and sets
 * the model flags that tuning, signal measurement and reception follow.
 * @return the model identity, 0 to 8; 1 also when the card does not answer.
 */
KVDISE_API(uint32_t) GetCIInfo(void);
/**
 * Reads the application information of the CI module in the PCI card's slot.
 * @param info receives the record.
 * @return 0 filled; 1 the card is not open, the request failed or no module answered.
 */
KVDISE_API(uint32_t) GetAppInfo(KvCIAppInfo* info);

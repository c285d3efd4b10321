/**
 * @file kvdise_ci.h
 * Receiver model identification and CI module information.
 */
#pragma once

#include <stddef.h>

#include "kvdise/kvdise_api.h"

/** Application information of the CI module in the PCI card's slot. */
typedef struct KvCIAppInfo {
  uint32_t applicationType;
  uint32_t applicationManufacturer;
  uint32_t manufacturerCode;
  /** The module's menu string, NUL-terminated, at most 244 characters. */
  char menuString[245];
} KvCIAppInfo;

KVDISE_STATIC_ASSERT(offsetof(KvCIAppInfo, applicationManufacturer) == 4, "at 4");
KVDISE_STATIC_ASSERT(offsetof(KvCIAppInfo, manufacturerCode) == 8, "at 8");
KVDISE_STATIC_ASSERT(offsetof(KvCIAppInfo, menuString) == 12, "at 12");
KVDISE_STATIC_ASSERT(sizeof(KvCIAppInfo) == 260, "12 + 245, padded to 4");

/** Identifies the open receiver's model and sets the model flags; the model identity 0-8 (1 also on
 * failure). */
KVDISE_API(uint32_t) GetCIInfo(void);
/** Reads the CI module's application information: 0 filled, 1 otherwise. */
KVDISE_API(uint32_t) GetAppInfo(KvCIAppInfo* info);

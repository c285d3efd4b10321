#include "ci/model_flags.h"

#include <cstring>

namespace kvdise::ci {

namespace {

struct ModelRow {
  const char* code;
  uint32_t result;
  ModelFlags flags;
};

// code, result, {controller messages, demod kind, 204-byte packets, satellite format, class}
constexpr ModelRow kModelTable[] = {
    {"SKY-KA", 0, {1, 1, 1, 1, 0}}, {"SKYRKA", 1, {1, 1, 0, 1, 0}}, {"SX-RUN", 2, {0, 1, 0, 1, 0}},
    {"SX-19Q", 4, {0, 1, 1, 1, 0}}, {"KBLEMO", 5, {0, 2, 0, 0, 0}}, {"KBL-KA", 6, {1, 3, 1, 0, 0}},
    {"TRVOPA", 7, {0, 4, 0, 1, 7}}, {"TRVLUX", 7, {0, 4, 0, 1, 7}}, {"TRV-KA", 8, {1, 3, 0, 0, 8}},
};

// No table row has 3 as its result, so it cannot be mistaken for a known model.
constexpr uint32_t kUnrecognisedModel = 3;

}  // namespace

uint32_t IdentifyModel(const char* code) {
  for (const ModelRow& row : kModelTable) {
    // The whole code must match: a trailing space or a lower-case letter makes it unrecognised.
    if (std::strcmp(code, row.code) == 0) {
      g_modelFlags = row.flags;
      return row.result;
    }
  }
  return kUnrecognisedModel;
}

}  // namespace kvdise::ci

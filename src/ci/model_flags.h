// Model identification: the model code the PCI card answers sets the model
// flags (device/model_flags.h) that tuning, signal measurement and reception
// follow.
#pragma once

#include <cstdint>

#include "device/model_flags.h"

namespace kvdise::ci {

using device::g_modelFlags;
using device::ModelFlags;
using device::ResetModelFlags;

// Looks the model code up in the table of nine models and sets the flags of
// the first equal entry; returns its model identity, or 3 (flags unchanged).
uint32_t IdentifyModel(const char* code);

}  // namespace kvdise::ci

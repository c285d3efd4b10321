// Showing a CI menu object in the terminal.
#pragma once

#include <cstdint>

#include "kvdise/kvdise.h"

namespace kvdise::cli {

void PrintMenuObject(const KvCIMenu& menu, uint32_t kind);

}  // namespace kvdise::cli

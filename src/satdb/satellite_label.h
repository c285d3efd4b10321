// Splitting a satellite label ("Name_19.2E") into its name and position text.
#pragma once

#include <cstdint>
#include <string>

#include "satdb/store_layout.h"

namespace kvdise::satdb {

struct SatelliteLabel {
  std::string name;      // the text before the first "_"; the whole text without one
  std::string position;  // at most 4 characters after that "_"; empty without one
};

// The label's text ends at its first 0 byte or at the end of its 20-byte field,
// whichever comes first, so a label without a terminator is still read safely.
SatelliteLabel SplitLabel(const uint8_t (&label)[kLabelSize]);

}  // namespace kvdise::satdb

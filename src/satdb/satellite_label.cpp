/*
 * Cuts a label at its first separator: "Name_19.2E" gives "Name" and "19.2", the "E" falling past
 * the 4 characters kept.
 */
#include "satdb/satellite_label.h"

#include <algorithm>

namespace kvdise::satdb {

SatelliteLabel SplitLabel(const uint8_t (&label)[kLabelSize]) {
  const char* text = reinterpret_cast<const char*>(label);
  const std::string whole(text, std::find(text, text + kLabelSize, '\0'));
  const size_t separator = whole.find(kLabelSeparator);
  if (separator == std::string::npos) return {whole, {}};
  return {whole.substr(0, separator), whole.substr(separator + 1, kPositionLength)};
}

}  // namespace kvdise::satdb

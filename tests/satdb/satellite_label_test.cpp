#include "satdb/satellite_label.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kvdise::satdb {
namespace {

struct LabelCase {
  std::string field;  // the label's bytes; the rest of the 20 are 0
  const char* name;
  const char* position;
};

TEST(SatelliteLabel, SplitsAtTheFirstUnderscoreAndCutsEveryPartInsideItsField) {
  // label field bytes                          -> name                  position
  const LabelCase cases[] = {
      {"Name_130E", "Name", "130E"},
      {"Name_19.2E", "Name", "19.2"},
      {"Hot_Bird_13E", "Hot", "Bird"},
      {"_28.2E", "", "28.2"},
      {"Sirius_", "Sirius", ""},
      {"NoSeparator", "NoSeparator", ""},
      {std::string("Ab\0_5E", 6), "Ab", ""},                 // "_" after the terminator is not text
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", ""},  // no 0, no "_": the whole field
      {"ABCDEFGHIJKLMNOPQR_1", "ABCDEFGHIJKLMNOPQR", "1"},   // no 0: position ends with the field
  };
  for (const auto& c : cases) {
    uint8_t label[kLabelSize] = {};
    std::memcpy(label, c.field.data(), c.field.size());
    const SatelliteLabel split = SplitLabel(label);
    EXPECT_EQ(split.name, c.name) << c.field;
    EXPECT_EQ(split.position, c.position) << c.field;
  }
}

}  // namespace
}  // namespace kvdise::satdb

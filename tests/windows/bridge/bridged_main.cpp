// Entry of the scenario suites run through the device bridge: every scene's
// devices are reached by kernel device I/O.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/bridged_platform.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  kvdise::bridge::RunScenesThroughTheBridge();
  return RUN_ALL_TESTS();
}

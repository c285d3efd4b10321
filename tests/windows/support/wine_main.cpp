// Entry of the scenario suites in the Windows test build: every scene runs
// on the hybrid platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/hybrid_platform.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  kvdise::wintest::RunScenesOnHybridPlatform();
  return RUN_ALL_TESTS();
}

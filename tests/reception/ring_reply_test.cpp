// What the pump makes of the drivers' answers to begin reading.
#include <gtest/gtest.h>

#include <cstring>

#include "reception/ring_access.h"
#include "reception_fixture.h"

namespace kvdise::testing {
namespace {

class RingReplyTest : public ReceptionTest {
 protected:
  void SetUp() override {
    ReceptionTest::SetUp();
    OpenPciCard();
  }

  // The card's driver answers begin reading with `length` bytes of its ring's address.
  void AnswerBeginReadingWith(uint32_t length) {
    const reception::RingAddress address = reinterpret_cast<reception::RingAddress>(ring_);
    scene().pci_card()->audio().On(
        0xDDFF2C00,
        [address, length](const sim::Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
          if (out == nullptr || size < length) return false;
          std::memcpy(out, &address, length);  // buffered transfer: only these bytes come back
          *returned = length;
          return true;
        });
  }

  uint8_t ring_[16] = {};
};

TEST_F(RingReplyTest, AReplyShorterThanAnAddressIsNoRing) {
  for (uint32_t length : {0u, 1u, static_cast<uint32_t>(sizeof(reception::RingAddress) - 1)}) {
    SCOPED_TRACE(length);
    AnswerBeginReadingWith(length);
    context()->lastError = 0;
    uint32_t start = 0;
    EXPECT_EQ(reception::BeginReading(context(), &start), nullptr);
    EXPECT_EQ(context()->lastError, 10);
  }
  AnswerBeginReadingWith(sizeof(reception::RingAddress));
  uint32_t start = 1;
  EXPECT_EQ(reception::BeginReading(context(), &start), ring_);
  EXPECT_EQ(start, 0u);  // a driver's ring is read from its start
}

}  // namespace
}  // namespace kvdise::testing

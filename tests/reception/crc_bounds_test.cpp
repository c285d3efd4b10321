// The wide loads and stores of the CRC_32 folding forms against pages that
// cannot be touched. POSIX only: the 32-bit Windows build has the table form
// alone, which reads the section byte by byte.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "reception/crc32_mpeg2.h"

namespace kvdise::testing {
namespace {

// One page that may be read and written, between two that may not.
class Crc32Mpeg2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped_, MAP_FAILED);
    auto* base = static_cast<uint8_t*>(mapped_);
    ASSERT_EQ(mprotect(base, page_, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 2 * page_, page_, PROT_NONE), 0);
  }
  void TearDown() override {
    if (mapped_ != MAP_FAILED) munmap(mapped_, 3 * page_);
  }
  uint8_t* open_page() { return static_cast<uint8_t*>(mapped_) + page_; }
  size_t page() const { return page_; }

 private:
  size_t page_ = 0;
  void* mapped_ = MAP_FAILED;
};

// The wide loads of the folding forms read nothing outside the section: one
// that starts just after an unreadable page or ends just before one is
// checked without a fault, by every form.
TEST_F(Crc32Mpeg2Test, ReadsNothingOutsideTheSection) {
  uint8_t* readable = open_page();
  for (size_t i = 0; i < page(); ++i) readable[i] = static_cast<uint8_t>(i * 29 + 3);
  for (size_t n = 1; n <= 600; ++n) {
    for (const uint8_t* start : {readable, readable + page() - n}) {
      const uint32_t expected = reception::Crc32Mpeg2Table(start, n);
      for (size_t form = 0; form < reception::Crc32Mpeg2FormCount(); ++form) {
        ASSERT_EQ(reception::Crc32Mpeg2ByForm(form, start, n), expected) << n << ", form " << form;
      }
    }
  }
}

// The copying forms write nothing outside the copy either: one that starts
// just after an unwritable page or ends just before one is made without a
// fault, and holds the bytes.
TEST_F(Crc32Mpeg2Test, CopiesIntoNothingOutsideTheCopy) {
  uint8_t* writable = open_page();
  std::vector<uint8_t> source(600);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 29 + 3);
  for (size_t n = 1; n <= source.size(); ++n) {
    const uint32_t expected = reception::Crc32Mpeg2Table(source.data(), n);
    for (uint8_t* to : {writable, writable + page() - n}) {
      for (size_t form = 0; form < reception::Crc32Mpeg2FormCount(); ++form) {
        ASSERT_EQ(reception::Crc32Mpeg2AndCopyByForm(form, source.data(), n, to), expected)
            << n << ", form " << form;
        ASSERT_EQ(std::memcmp(to, source.data(), n), 0) << n << ", form " << form;
      }
    }
  }
}

}  // namespace
}  // namespace kvdise::testing
#endif

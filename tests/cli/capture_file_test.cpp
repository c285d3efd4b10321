// The capture file, on both of its roads: a regular file (blocks and a writer
// thread) and a pipe (gathered writes straight from the batch, short records
// copied, long frames pointed at). Both must leave the same records.
#include "capture_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cli_run.h"

namespace kvdise::testing {
namespace {

using reception::FrameBatch;

// Frames of the given lengths, each byte telling its frame and place.
FrameBatch BatchOf(const std::vector<uint32_t>& lengths, uint8_t tag) {
  FrameBatch batch{};
  for (uint32_t i = 0; i < lengths.size(); ++i) {
    for (uint32_t k = 0; k < lengths[i]; ++k) batch.slots[i][k] = static_cast<uint8_t>(tag + i + k);
    batch.lengths[i] = lengths[i];
  }
  batch.count = static_cast<uint32_t>(lengths.size());
  return batch;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Everything a FIFO's writer sends, read on a thread of its own.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    thread_ = std::thread([this, path] {
      const int fd = open(path.c_str(), O_RDONLY);
      uint8_t buffer[4096];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes_.insert(bytes_.end(), buffer, buffer + n);
      close(fd);
    });
  }
  std::vector<uint8_t> Take() {
    thread_.join();
    return bytes_;
  }

 private:
  std::thread thread_;
  std::vector<uint8_t> bytes_;
};

TEST(CaptureFileTest, AFileAndAPipeGetTheSameRecordsOneStampPerBatch) {
  ScratchDir dir;
  // 511 is copied, 512 written in place; the second batch is cut to 2 frames.
  const FrameBatch first = BatchOf({60, 511, 512, 1514}, 0x10);
  const FrameBatch second = BatchOf({1000, 64, 700}, 0x80);
  const std::vector<std::vector<uint8_t>> expected = {
      {first.slots[0], first.slots[0] + 60},     {first.slots[1], first.slots[1] + 511},
      {first.slots[2], first.slots[2] + 512},    {first.slots[3], first.slots[3] + 1514},
      {second.slots[0], second.slots[0] + 1000}, {second.slots[1], second.slots[1] + 64},
      {first.slots[3], first.slots[3] + 1514}};
  const size_t batchOf[] = {0, 0, 0, 0, 1, 1, 2};
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "regular file");
    const std::string path = dir.Path(pipe ? "fifo" : "out.pcap");
    std::unique_ptr<FifoReader> reader;
    if (pipe) reader = std::make_unique<FifoReader>(path);
    cli::CaptureFile capture;
    ASSERT_TRUE(capture.Open(path)) << capture.error();
    // The batch is the pump's again after each call: overwritten here.
    FrameBatch batch = first;
    capture.Add(batch, 4);
    batch = second;
    capture.Add(batch, 2);
    std::memset(&batch, 0xEE, sizeof batch);
    capture.Add(first.slots[3], 1514);
    ASSERT_TRUE(capture.Close()) << capture.error();
    EXPECT_EQ(capture.records(), expected.size());
    const std::vector<uint8_t> bytes = pipe ? reader->Take() : ReadFile(path);

    // Magic, version 2.4, zone 0, accuracy 0, snap length 65535, link type 1 (Ethernet).
    const uint8_t header[24] = {0xD4, 0xC3, 0xB2, 0xA1, 2,    0,    4, 0, 0, 0, 0, 0,
                                0,    0,    0,    0,    0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), header, 24), 0);
    size_t at = 24;
    std::vector<std::pair<uint32_t, uint32_t>> stamps;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_LE(at + 16, bytes.size()) << "record " << i;
      const uint32_t length = U32At(bytes, at + 8);
      EXPECT_EQ(length, expected[i].size()) << "record " << i;
      EXPECT_EQ(U32At(bytes, at + 12), expected[i].size()) << "record " << i;
      ASSERT_LE(at + 16 + length, bytes.size());
      EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), bytes.begin() + at + 16))
          << "record " << i;
      stamps.emplace_back(U32At(bytes, at), U32At(bytes, at + 4));
      at += 16 + length;
    }
    EXPECT_EQ(at, bytes.size());
    for (size_t i = 1; i < expected.size(); ++i) {
      if (batchOf[i] == batchOf[i - 1]) {
        EXPECT_EQ(stamps[i], stamps[i - 1]) << "record " << i;
      }
    }
  }
}

TEST(CaptureFileTest, APipeWhoseReaderLeftFailsWithTheReason) {
  ScratchDir dir;
  const std::string path = dir.Path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::thread reader([&] { close(open(path.c_str(), O_RDONLY)); });
  cli::CaptureFile capture;
  capture.Open(path);  // the header may go out before the reader leaves, or fail already
  reader.join();
  const FrameBatch batch = BatchOf({1514, 1514}, 1);
  for (int i = 0; i < 100 && !capture.failed(); ++i) capture.Add(batch, 2);
  EXPECT_FALSE(capture.Close());
  EXPECT_NE(capture.error().find("cannot write " + path), std::string::npos) << capture.error();
  EXPECT_NE(capture.error().find("Broken pipe"), std::string::npos) << capture.error();
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace kvdise::testing

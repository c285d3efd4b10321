/*
 * Checks SetTransponderInfo, which replaces the records of one named satellite, by comparing the
 * resulting store byte for byte. The store is spelled in three parts, head, Astra's records and
 * tail, so a test can swap one part and join the rest into the expected file. The rewrite goes to
 * satellite.dat, is flushed, and then takes the place of satellite.dll by a rename. The tests
 * therefore look for two things after a failure: the old store unchanged, and no working copy left
 * unless deleting it failed too. Faults are injected through the simulated platform's fileFaults.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "store_files.h"
#include "support/sim_fixture.h"

namespace kvdise::satdb {
namespace {

using kvdise::testing::Bytes;
using kvdise::testing::Hex;
using testing::ReadBytes;
using testing::StoreBytes;
using testing::TempDir;
using testing::WriteBytes;

// The satellites before Astra's records: group count, group, label, second text.
StoreBytes StoreHead() {
  // Uses Text twice instead of Satellite, which would append the record count as well; that count
  // belongs to the part being replaced.
  return StoreBytes().Count(1).Group("Europe", 3).Text("Astra_19.2E").Text("second text");
}

// Begins with the record count, since the rewrite replaces count and records together.
StoreBytes AstraRecords() {
  return StoreBytes().Count(2).Record(11954, 27500, 1).Record(12188, 27500, 0);
}

StoreBytes StoreTail(int hotbirdRecords = 5) {
  StoreBytes s;
  s.Satellite("Hotbird_13E", hotbirdRecords);
  // Values and fill bytes change with r, so a record lost, repeated or moved while copying alters
  // the comparison.
  for (int r = 0; r < hotbirdRecords; ++r)
    s.Record(10000 + r, 27500, r & 1, static_cast<uint8_t>(0x30 + r));
  s.Satellite("Sirius_5E", 1).Record(11000, 22000, 1, 0x77);
  return s;
}

// Joins plain bytes, so a part may end in the middle of a satellite, as the head does before
// Astra's count.
std::vector<uint8_t> Join(std::initializer_list<StoreBytes> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.bytes().begin(), p.bytes().end());
  return out;
}

KvTransponderEntry Entry(uint32_t tag, uint32_t first, uint32_t second, uint32_t third) {
  KvTransponderEntry e{};
  e.tag = tag;
  e.first = first;
  e.second = second;
  e.third = third;
  for (auto& b : e.hostData) b = 0xCC;  // the host's own bytes never reach the file
  return e;
}

class StoreRewrite : public kvdise::testing::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // Kept in memory as the reference for the tests in which the store must come out unchanged.
    original_ = Join({StoreHead(), AstraRecords(), StoreTail()});
    WriteBytes(StorePath(), original_);
  }

  std::string StorePath() const { return dir_.File("satellite.dll"); }
  std::string WorkingCopyPath() const { return dir_.File("satellite.dat"); }
  bool WorkingCopyExists() const { return std::filesystem::exists(WorkingCopyPath()); }

  // For an empty vector the count is 0 and data() may be null, so a call that removes records must
  // not depend on having an array.
  uint32_t Set(const char* name, std::vector<KvTransponderEntry> entries) {
    const int32_t count = static_cast<int32_t>(entries.size());
    return SetTransponderInfo(dir_.directory().c_str(), name, &count, entries.data());
  }

  TempDir dir_;
  std::vector<uint8_t> original_;
};

TEST_F(StoreRewrite, NamedSatelliteGetsRecordsOfThreeValuesAndZerosTheRestIsCopied) {
  // 0x12345678 makes the byte order visible and 0xFFFFFFFF shows that the full 32 bits are kept.
  // The tag 9 has no place in the stored record.
  ASSERT_EQ(Set("Astra", {Entry(9, 11954, 27500, 1), Entry(9, 0x12345678, 0xFFFFFFFF, 0)}), 0u);
  const std::vector<uint8_t> store = ReadBytes(StorePath());
  const size_t head = StoreHead().bytes().size();
  // The count takes 4 bytes and each record 60, so the replaced part is 124 bytes long.
  const size_t replaced = 4 + 2 * 60;
  ASSERT_EQ(store.size(), head + replaced + StoreTail().bytes().size());

  std::vector<uint8_t> expected =
      Bytes({0x02, 0x00, 0x00, 0x00,                          // count
             0xB2, 0x2E, 0x00, 0x00, 0x6C, 0x6B, 0x00, 0x00,  // 11954, 27500
             0x01, 0x00, 0x00, 0x00});                        // 1
  // The count and three values fill 16 bytes; growing to 64 adds the record's other 48 as zeros.
  // The 0xCC bytes from Entry would show up here.
  expected.resize(4 + 60, 0x00);
  const auto second =
      Bytes({0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00});
  expected.insert(expected.end(), second.begin(), second.end());
  expected.resize(replaced, 0x00);
  EXPECT_EQ(Hex({store.begin() + head, store.begin() + head + replaced}), Hex(expected));

  // What lies before and after the replaced part is compared separately, so a failure tells which
  // side was disturbed.
  EXPECT_EQ(std::vector<uint8_t>(store.begin(), store.begin() + head), StoreHead().bytes());
  EXPECT_EQ(std::vector<uint8_t>(store.begin() + head + replaced, store.end()),
            StoreTail().bytes());
  EXPECT_FALSE(WorkingCopyExists());
}

TEST_F(StoreRewrite, CountZeroDropsAllFiveRecordsAndCopiesTheSatellitesAfter) {
  ASSERT_EQ(Set("Hotbird", {}), 0u);
  // Hotbird's count turns to 0 and its 5 * 60 = 300 bytes go, so Sirius must follow directly after
  // that count.
  EXPECT_EQ(ReadBytes(StorePath()), Join({StoreHead(), AstraRecords(), StoreTail(0)}));
}

TEST_F(StoreRewrite, ReadBackGivesWrittenValuesWithTheTagOfTheQuery) {
  ASSERT_EQ(Set("Sirius", {Entry(5, 1, 2, 3), Entry(5, 4, 5, 6), Entry(5, 7, 8, 9)}), 0u);
  KvTransponderEntry read[8] = {};
  int32_t count = 0;
  ASSERT_EQ(GetTransponderInfo(StorePath().c_str(), "Sirius", 77, &count, read), 0u);
  ASSERT_EQ(count, 3);
  for (int i = 0; i < 3; ++i) {
    // Written with tag 5 and read with 77: the tag comes from the query, not from the store.
    EXPECT_EQ(read[i].tag, 77u);
    EXPECT_EQ(read[i].first, 3u * i + 1);
    EXPECT_EQ(read[i].second, 3u * i + 2);
    EXPECT_EQ(read[i].third, 3u * i + 3);
  }
}

TEST_F(StoreRewrite, UnknownNameRewritesTheSameContent) {
  // Names match with regard to case, so "astra" finds nothing. That is not an error: the call
  // returns 0 and the entry passed in is not used.
  ASSERT_EQ(Set("astra", {Entry(1, 1, 1, 1)}), 0u);
  EXPECT_EQ(ReadBytes(StorePath()), original_);
  EXPECT_FALSE(WorkingCopyExists());
}

TEST_F(StoreRewrite, MissingStoreFailsAndCreatesNoWorkingCopy) {
  std::filesystem::remove(StorePath());
  EXPECT_EQ(Set("Astra", {Entry(1, 1, 1, 1)}), 1u);
  EXPECT_FALSE(WorkingCopyExists());
  // Makes sure the failed call did not create an empty store in place of the missing one.
  EXPECT_FALSE(std::filesystem::exists(StorePath()));
}

TEST_F(StoreRewrite, WorkingCopyThatCannotBeCreatedFailsAndKeepsTheStore) {
  std::filesystem::create_directory(WorkingCopyPath());  // "wb" cannot open a directory
  EXPECT_EQ(Set("Astra", {Entry(1, 1, 1, 1)}), 1u);
  EXPECT_EQ(ReadBytes(StorePath()), original_);
}

TEST_F(StoreRewrite, NullArgumentsFailAndTouchNoFile) {
  const int32_t one = 1;
  EXPECT_EQ(SetTransponderInfo(nullptr, "Astra", &one, nullptr), 1u);
  EXPECT_EQ(SetTransponderInfo(dir_.directory().c_str(), nullptr, &one, nullptr), 1u);
  EXPECT_EQ(SetTransponderInfo(dir_.directory().c_str(), "Astra", nullptr, nullptr), 1u);
  // A count of 1 needs an array, unlike the count of 0 used elsewhere.
  EXPECT_EQ(SetTransponderInfo(dir_.directory().c_str(), "Astra", &one, nullptr), 1u);
  EXPECT_EQ(ReadBytes(StorePath()), original_);
  EXPECT_FALSE(WorkingCopyExists());
}

// With the 13 characters of "satellite.dll" and a terminator, 246 comes to 260 bytes and 247 to
// 261.
TEST_F(StoreRewrite, DirectoryOf246CharactersFitsThePathBufferAnd247TouchesNoFile) {
  for (const size_t length : {246u, 247u}) {
    // A real directory whose string, trailing separator included, has `length` characters.
    const std::string base = dir_.directory();
    // Pads with one long directory name, less 1 for the separator. The base must be shorter than
    // length - 1, because the unsigned subtraction would wrap.
    const std::string directory = base + std::string(length - base.size() - 1, 'd') + "/";
    ASSERT_EQ(directory.size(), length);
    std::filesystem::create_directories(directory);
    WriteBytes(directory + "satellite.dll", original_);

    const int32_t count = 1;
    const KvTransponderEntry entry = Entry(1, 1, 2, 3);
    const uint32_t result = SetTransponderInfo(directory.c_str(), "Sirius", &count, &entry);
    const std::vector<uint8_t> after = ReadBytes(directory + "satellite.dll");
    if (length == 246) {
      EXPECT_EQ(result, 0u);
      // The new record differs from the one Sirius had, so an unchanged file would mean that
      // nothing was written.
      EXPECT_NE(after, original_);
    } else {
      EXPECT_EQ(result, 1u);
      EXPECT_EQ(after, original_);
    }
    EXPECT_FALSE(std::filesystem::exists(directory + "satellite.dat")) << length;
  }
}

// The read calls accept a short store and return what they found, but a rewrite replaces the file,
// so it fails as soon as the counts promise more than is there. This holds for Astra's old records
// too, although they are to be dropped, and for a short satellite after Astra.
TEST_F(StoreRewrite, StoreThatEndsBeforeItsCountsIsLeftAsItWas) {
  const std::vector<std::vector<uint8_t>> shortStores = {
      {},  // empty
      Join({StoreHead(),
            StoreBytes().Count(0x7FFFFFFF).Record(1, 2, 3)}),  // named satellite's count
      Join({StoreHead(), AstraRecords(), StoreBytes().Satellite("Hotbird_13E", 5).Record(1, 2, 3)}),
      Join({StoreBytes().Count(2), StoreBytes().Group("Europe", 0)}),  // a group missing
  };
  for (const auto& bytes : shortStores) {
    WriteBytes(StorePath(), bytes);
    EXPECT_EQ(Set("Astra", {Entry(1, 1, 1, 1)}), 1u) << bytes.size();
    EXPECT_EQ(ReadBytes(StorePath()), bytes) << bytes.size();
    EXPECT_FALSE(WorkingCopyExists()) << bytes.size();
  }
}

// Each failure of the rewrite, injected on the simulated platform's files.
struct FaultCase {
  const char* what;
  sim::FileFaults faults;
  // False only when the delete fails as well, since then the working copy has to stay behind.
  bool workingCopyRemoved;
};

// Inherits the fixture's SetUp, so the intact store is on disk before the test body arms its
// fault.
class StoreRewriteFault : public StoreRewrite, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(StoreRewriteFault, FailureReturnsOneAndNeverLosesTheStore) {
  os().fileFaults = GetParam().faults;
  // Two entries are needed for the write numbers below to hold. With one, the rewrite would make
  // 19 writes and a fault on write 20 would never strike.
  EXPECT_EQ(Set("Astra", {Entry(9, 1, 2, 3), Entry(9, 4, 5, 6)}), 1u);
  EXPECT_EQ(ReadBytes(StorePath()), original_);
  EXPECT_EQ(WorkingCopyExists(), !GetParam().workingCopyRemoved);
}

// Writes of this rewrite: 1 group count, 2-3 group, 4-6 Astra's header and
// count, 7-8 its new records, then Hotbird 9-16 and Sirius 17-20.
INSTANTIATE_TEST_SUITE_P(EveryStep, StoreRewriteFault,
                         ::testing::Values(FaultCase{"first write", {.failWriteNumber = 1}, true},
                                           FaultCase{"new record", {.failWriteNumber = 7}, true},
                                           FaultCase{
                                               "copied record", {.failWriteNumber = 12}, true},
                                           FaultCase{"last write", {.failWriteNumber = 20}, true},
                                           FaultCase{"data flush", {.failFlush = true}, true},
                                           FaultCase{"close flush", {.failClose = true}, true},
                                           FaultCase{"replace", {.failReplace = true}, true},
                                           FaultCase{"replace, then delete",
                                                     {.failReplace = true, .failDelete = true},
                                                     false}),
                         [](const auto& info) {
                           // GoogleTest accepts no spaces or commas in a test name, so "replace,
                           // then delete" becomes "replacethendelete". The descriptions must still
                           // differ once stripped.
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST_F(StoreRewrite, WorkingCopyIsOnTheDiskBeforeItReplacesTheStore) {
  // Otherwise a power failure after the rename can leave an empty store.
  ASSERT_EQ(Set("Astra", {Entry(9, 1, 2, 3)}), 0u);
  // Compares the whole list, so the order counts and a further logged operation would fail the
  // test as well.
  EXPECT_EQ(
      os().file_operations(),
      (std::vector<std::string>{"flush satellite.dat", "replace satellite.dat satellite.dll"}));
}

TEST_F(StoreRewrite, FailingCopyOrDeleteDoesNotHinderTheRewrite) {
  // The store is replaced by one rename; copy and delete are not on the path.
  os().fileFaults.failCopy = true;
  os().fileFaults.failDelete = true;
  ASSERT_EQ(Set("Sirius", {}), 0u);
  std::vector<uint8_t> expected = Join({StoreHead(), AstraRecords(), StoreTail()});
  // Works because Sirius is the last satellite: its count and record are the final 64 bytes. The
  // four zero bytes added next are its new count of 0.
  expected.resize(expected.size() - 4 - 60);  // Sirius's count and its one record
  expected.insert(expected.end(), 4, 0x00);
  EXPECT_EQ(ReadBytes(StorePath()), expected);
  EXPECT_FALSE(WorkingCopyExists());
}

}  // namespace
}  // namespace kvdise::satdb

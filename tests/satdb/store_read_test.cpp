/*
 * Checks what GetSatelliteInfo and GetTransponderInfo return for stores that are whole, empty,
 * absent or damaged. A test spells the bytes with StoreBytes, Store writes them into the fixture's
 * temporary directory, and the call under test gets the path and a prefilled array. The checks
 * then cover the return code, the reported index or count, the entries filled, and the first entry
 * past them, which must still hold the prefill. The two calls report differently: one gives the
 * index of the last satellite, the other the number of records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store_files.h"
#include "support/sim_fixture.h"

namespace kvdise::satdb {
namespace {

using testing::StoreBytes;
using testing::TempDir;
using testing::WriteBytes;

// Differs from 0x5A, the default fill of a record's last 48 bytes, so copying those bytes into an
// entry would show as well.
constexpr uint8_t kUntouched = 0xEE;

class StoreRead : public kvdise::testing::SimTest {
 protected:
  std::string Store(const StoreBytes& bytes) {
    // The name is the same on each call, so a second Store in one test replaces the first; the
    // table test below relies on this.
    const std::string path = dir_.File("satellite.dll");
    WriteBytes(path, bytes.bytes());
    return path;
  }

  // Host arrays with room to spare, prefilled so that a stray write shows.
  static std::vector<KvSatelliteEntry> SatelliteArray(size_t size = 16) {
    // The largest expected result is five entries, so with 16 a write just past the end lands in
    // memory the test owns and can inspect.
    std::vector<KvSatelliteEntry> entries(size);
    std::memset(entries.data(), kUntouched, size * sizeof(KvSatelliteEntry));
    return entries;
  }
  static std::vector<KvTransponderEntry> TransponderArray(size_t size = 16) {
    std::vector<KvTransponderEntry> entries(size);
    std::memset(entries.data(), kUntouched, size * sizeof(KvTransponderEntry));
    return entries;
  }
  // Compares raw bytes, so it works for a whole entry of either type as well as for a single field
  // such as hostData.
  static bool Untouched(const void* entry, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(entry);
    for (size_t i = 0; i < size; ++i) {
      if (bytes[i] != kUntouched) return false;
    }
    return true;
  }

  TempDir dir_;
};

// Two groups of 3 and 2 satellites; "Name" sits in the second group.
StoreBytes TwoGroups() {
  StoreBytes s;
  s.Count(2);
  s.Group("Europe", 3);
  s.Satellite("Astra_19.2E", 2).Record(11954, 27500, 1).Record(12188, 27500, 0);
  s.Satellite("Hotbird_13.0E", 0);
  s.Satellite("Eutelsat_5W", 1).Record(11000, 22000, 1);
  s.Group("Asia", 2);
  s.Satellite("Name_130E", 3).Record(3700, 28000, 1).Record(3720, 28000, 0).Record(3740, 28000, 1);
  s.Satellite("Astra_28.2E", 1).Record(10714, 22000, 0);
  return s;
}

TEST_F(StoreRead, ListsSatellitesAcrossGroupsInFileOrderWithLastIndexNotCount) {
  auto entries = SatelliteArray();
  int32_t lastIndex = 99;
  // The temporary path string lives until the end of the full expression, so its c_str() stays
  // valid during the call.
  ASSERT_EQ(GetSatelliteInfo(Store(TwoGroups()).c_str(), &lastIndex, entries.data()), 0u);
  // Five satellites give 4: the first group holds indexes 0 to 2, the second 3 and 4. Numbering
  // does not start again with a group.
  EXPECT_EQ(lastIndex, 4);
  // entry -> name, position
  const char* expected[][2] = {{"Astra", "19.2"},
                               {"Hotbird", "13.0"},
                               {"Eutelsat", "5W"},
                               {"Name", "130E"},
                               {"Astra", "28.2"}};
  // A position is cut to four characters, so "19.2E" reads back as "19.2", while "130E" and "5W"
  // fit whole.
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(entries[i].name, expected[i][0]) << i;
    EXPECT_STREQ(entries[i].position, expected[i][1]) << i;
  }
  EXPECT_TRUE(Untouched(&entries[5], sizeof entries[5]));
}

TEST_F(StoreRead, TransponderQueryMatchesNameExactlyAndWritesOnlyTagAndValues) {
  const std::string path = Store(TwoGroups());
  auto entries = TransponderArray();
  // No query can yield -7, so a count that was never written cannot pass for a result.
  int32_t count = -7;
  ASSERT_EQ(GetTransponderInfo(path.c_str(), "Name", 42, &count, entries.data()), 0u);
  ASSERT_EQ(count, 3);
  // tag, first, second, third
  const uint32_t expected[][4] = {{42, 3700, 28000, 1}, {42, 3720, 28000, 0}, {42, 3740, 28000, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].tag, expected[i][0]);
    EXPECT_EQ(entries[i].first, expected[i][1]);
    EXPECT_EQ(entries[i].second, expected[i][2]);
    EXPECT_EQ(entries[i].third, expected[i][3]);
    // The 48 fill bytes of a stored record must stay out of the host's own part of the entry.
    EXPECT_TRUE(Untouched(entries[i].hostData, sizeof entries[i].hostData)) << i;
  }
  EXPECT_TRUE(Untouched(&entries[3], sizeof entries[3]));

  for (const char* other : {"name", "Nam", "Name_130E", ""}) {
    // Set again before each query, so that the 0 below proves the call wrote a count for a name
    // without a match.
    count = -7;
    ASSERT_EQ(GetTransponderInfo(path.c_str(), other, 42, &count, entries.data()), 0u);
    EXPECT_EQ(count, 0) << other;
  }
}

TEST_F(StoreRead, SatellitesSharingANameFollowEachOtherInFileOrder) {
  auto entries = TransponderArray();
  int32_t count = 0;
  ASSERT_EQ(GetTransponderInfo(Store(TwoGroups()).c_str(), "Astra", 7, &count, entries.data()), 0u);
  // Astra_19.2E in the first group brings two records and Astra_28.2E in the second brings one.
  // The walk therefore has to go on after the first match, and 2 + 1 gives 3.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(entries[0].first, 11954u);
  EXPECT_EQ(entries[1].first, 12188u);
  EXPECT_EQ(entries[2].first, 10714u);
}

TEST_F(StoreRead, NoGroupsListsNothingAndSucceeds) {
  const std::string path = Store(StoreBytes().Count(0));
  auto satellites = SatelliteArray();
  int32_t lastIndex = 99;
  EXPECT_EQ(GetSatelliteInfo(path.c_str(), &lastIndex, satellites.data()), 0u);
  // The last index is the number of satellites less one, so an empty list gives -1 and 0 would
  // mean one satellite.
  EXPECT_EQ(lastIndex, -1);
  auto transponders = TransponderArray();
  int32_t count = 99;
  EXPECT_EQ(GetTransponderInfo(path.c_str(), "Astra", 1, &count, transponders.data()), 0u);
  EXPECT_EQ(count, 0);
}

TEST_F(StoreRead, MissingFileFailsWithLastIndexMinusOneAndCountLeftAlone) {
  const std::string path = dir_.File("absent.dll");
  auto satellites = SatelliteArray();
  int32_t lastIndex = 99;
  EXPECT_EQ(GetSatelliteInfo(path.c_str(), &lastIndex, satellites.data()), 1u);
  EXPECT_EQ(lastIndex, -1);
  auto transponders = TransponderArray();
  int32_t count = 99;
  EXPECT_EQ(GetTransponderInfo(path.c_str(), "Astra", 1, &count, transponders.data()), 1u);
  EXPECT_EQ(count, 99);
  EXPECT_EQ(GetSatelliteInfo(nullptr, &lastIndex, satellites.data()), 1u);
  EXPECT_EQ(GetTransponderInfo(path.c_str(), nullptr, 1, &count, transponders.data()), 1u);
}

// One damaged store with what both calls must still deliver from it. Each expected value also
// locates the first entry that has to stay untouched.
struct ShortFileCase {
  const char* what;
  StoreBytes bytes;
  int32_t lastIndex;     // GetSatelliteInfo
  int32_t astraRecords;  // GetTransponderInfo for "Astra"
};

TEST_F(StoreRead, ShortOrHostileFilesEndTheWalkKeepingWhatWasRead) {
  // A count is believed only as far as the bytes go. With 0x7FFFFFFF records claimed for Other_1E,
  // the bytes of Astra_2E count as its records, so Astra_2E is neither listed nor matched: last
  // index 0, no records. Claimed for Astra_1E itself, the same count yields the two records
  // present. A satellite whose second text is cut is not listed, though its label was complete.
  const ShortFileCase cases[] = {
      {"empty file", StoreBytes(), -1, 0},
      {"group count cut", StoreBytes().Raw({1, 0}), -1, 0},
      {"group name cut", StoreBytes().Count(1).Raw({'E', 'u'}), -1, 0},
      {"negative group count", StoreBytes().Count(-3).Group("G", 1).Satellite("Astra_19.2E", 0), -1,
       0},
      {"negative satellite count", StoreBytes().Count(1).Group("G", -1).Satellite("Astra_1E", 0),
       -1, 0},
      {"huge group count",
       StoreBytes().Count(0x7FFFFFFF).Group("G", 1).Satellite("Astra_1E", 1).Record(5, 6, 7), 0, 1},
      {"huge satellite count",
       StoreBytes().Count(1).Group("G", 0x7FFFFFFF).Satellite("Astra_1E", 1).Record(5, 6, 7), 0, 1},
      {"second text cut",
       StoreBytes().Count(1).Group("G", 2).Satellite("Astra_1E", 0).Text("Astra_2E").Raw({'x'}), 0,
       0},
      {"negative record count means none",
       StoreBytes()
           .Count(1)
           .Group("G", 2)
           .Satellite("Astra_1E", -5)
           .Satellite("Astra_2E", 1)
           .Record(5, 6, 7),
       1, 1},
      {"huge record count on another satellite",
       StoreBytes()
           .Count(1)
           .Group("G", 2)
           .Satellite("Other_1E", 0x7FFFFFFF)
           .Record(1, 2, 3)
           .Satellite("Astra_2E", 1)
           .Record(5, 6, 7),
       0, 0},
      {"huge record count on the named satellite",
       StoreBytes()
           .Count(1)
           .Group("G", 1)
           .Satellite("Astra_1E", 0x7FFFFFFF)
           .Record(1, 2, 3)
           .Record(4, 5, 6),
       0, 2},
      {"last record cut",
       StoreBytes()
           .Count(1)
           .Group("G", 1)
           .Satellite("Astra_1E", 2)
           .Record(1, 2, 3)
           .Raw({9, 9, 9, 9, 9}),
       0, 1},
  };
  for (const auto& c : cases) {
    const std::string path = Store(c.bytes);
    auto satellites = SatelliteArray();
    int32_t lastIndex = 99;
    // A store that ends early still counts as success here; failure is kept for a file that cannot
    // be opened and for null arguments.
    EXPECT_EQ(GetSatelliteInfo(path.c_str(), &lastIndex, satellites.data()), 0u) << c.what;
    EXPECT_EQ(lastIndex, c.lastIndex) << c.what;
    // With no satellite read, lastIndex is -1 and this looks at entry 0.
    EXPECT_TRUE(Untouched(&satellites[c.lastIndex + 1], sizeof(KvSatelliteEntry))) << c.what;

    auto transponders = TransponderArray();
    int32_t count = 99;
    EXPECT_EQ(GetTransponderInfo(path.c_str(), "Astra", 3, &count, transponders.data()), 0u)
        << c.what;
    EXPECT_EQ(count, c.astraRecords) << c.what;
    // For the cut record this is entry 1: the five bytes of 9 that are there must not reach it.
    EXPECT_TRUE(Untouched(&transponders[c.astraRecords], sizeof(KvTransponderEntry))) << c.what;
  }
}

TEST_F(StoreRead, LabelWithoutTerminatorOrSeparatorListsWholeFieldWithEmptyPosition) {
  StoreBytes s;
  // The label takes its whole 20-byte field, so the second text follows with no 0 byte between.
  // Reading on to a terminator would give a name that ends in "second text".
  s.Count(1).Group("G", 1).Satellite("ABCDEFGHIJKLMNOPQRST", 1).Record(1, 2, 3);
  auto satellites = SatelliteArray();
  int32_t lastIndex = 0;
  const std::string path = Store(s);
  ASSERT_EQ(GetSatelliteInfo(path.c_str(), &lastIndex, satellites.data()), 0u);
  ASSERT_EQ(lastIndex, 0);
  // The entry was filled with 0xEE, so this comparison also needs the call to have written a
  // terminator after the 20 characters.
  EXPECT_STREQ(satellites[0].name, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(satellites[0].position, "");
  auto transponders = TransponderArray();
  int32_t count = 0;
  ASSERT_EQ(
      GetTransponderInfo(path.c_str(), "ABCDEFGHIJKLMNOPQRST", 0, &count, transponders.data()), 0u);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace kvdise::satdb

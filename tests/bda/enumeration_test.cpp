// Which BDA tuners the receiver lists, and under which numbers.
#include <gmock/gmock.h>

#include <cstring>

#include "bda/bda_ids.h"
#include "bda/tunnel_command.h"
#include "bda_fixture.h"

namespace kvdise::testing {
namespace {

using platform::HResult;
namespace hr = platform::hr;

// Checks which BDA tuners a receiver lists and how it finds one filter by position. Each test puts
// simulated tuners into the world, then calls EnumerateTuners through the Enumerate helper or
// calls FindFilterInCategory directly. An entry carries two numbers: its ordinal in the list, and
// the position that BuildGraph needs together with the name. Tuners that are passed over may still
// use up a position, so the two numbers drift apart. Several tests end with ExpectIdle, because
// enumerating probes tuners in a graph that must be empty again afterwards.
class TunerEnumerationTest : public BdaTest {
 protected:
  std::vector<bda::TunerEntry> Enumerate() {
    bda::TunerEntry entries[bda::kMaxTuners];
    // The fill makes a field the enumeration leaves unwritten show up as garbage instead of a
    // plausible zero.
    std::memset(entries, 0xCC, sizeof entries);
    const uint32_t count = receiver().EnumerateTuners(entries, bda::kMaxTuners);
    // Entries past the count still hold the fill, so only the first `count` are handed on.
    return std::vector<bda::TunerEntry>(entries, entries + count);
  }
};

TEST_F(TunerEnumerationTest, ListsNonVirtualTunersWithABrandWordAndTellsWhereEachWasFound) {
  // friendly name                       demodulator                  listed  standard  position
  struct Case {
    const char* name;
    sim::SimDemodulator demodulator;
    bool listed;
    int32_t standard;
    // Position counts the tuners before this one that are not skipped as virtual. PLN-RVK Cable is
    // the seventh row, but two rows before it are not counted, which gives 4. The listed rows
    // therefore have positions 0, 2, 4 and 6 and ordinals 0 to 3.
    uint32_t position;
  } cases[] = {
      {"Brandoria DVB-S2 Tuner", sim::SimDemodulator::Qpsk, true, 1, 0},
      {"Virtual Brandoria Tuner", sim::SimDemodulator::Qpsk, false, 0, 0},  // not counted
      {"morvelt virtual tuner", sim::SimDemodulator::Qpsk, false, 0, 0},    // not counted
      {"Generic DVB-T Tuner", sim::SimDemodulator::Cofdm, false, 0, 0},     // counted
      {"VIRTUAL MORVELT DVB-T", sim::SimDemodulator::Cofdm, true, 2, 2},    // capitals only
      {"Brandoria ATSC Tuner", sim::SimDemodulator::Vsb8, false, 0, 0},     // counted
      {"PLN-RVK Cable", sim::SimDemodulator::Qam, true, 3, 4},
      {"Tuner by Rvk-Pln", sim::SimDemodulator::None, false, 0, 0},  // counted
      {"rvk-pln dvb-c", sim::SimDemodulator::Qam, true, 3, 6},
  };
  for (const Case& c : cases) world().AddTuner(c.name, c.demodulator);
  const std::vector<bda::TunerEntry> entries = Enumerate();

  std::vector<const Case*> listed;
  for (const Case& c : cases) {
    if (c.listed) listed.push_back(&c);
  }
  // An assertion, because the loop below indexes `listed` by the entries' count.
  ASSERT_EQ(entries.size(), listed.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(listed[i]->name);
    EXPECT_EQ(entries[i].ordinal, i);
    EXPECT_STREQ(entries[i].friendlyName, listed[i]->name);
    EXPECT_EQ(entries[i].standard, listed[i]->standard);
    EXPECT_EQ(entries[i].position, listed[i]->position);
    // The position and the name found there open it.
    ASSERT_EQ(receiver().BuildGraph(entries[i].position, entries[i].friendlyName), hr::kOk);
    // Without the teardown the next BuildGraph would answer 1 for a receiver already built, not
    // kOk.
    receiver().TearDownGraph();
  }
  ExpectIdle();
}

TEST_F(TunerEnumerationTest, TunersThatDoNotAnswerTheProbeExactlyAreLeftOut) {
  // what                    set-up
  const std::pair<const char*, std::function<void(sim::SimBdaTuner&)>> cases[] = {
      {"probe S_FALSE", [](auto& t) { t.tunnelAnswers[bda::kTunnelProbe] = hr::kFalse; }},
      {"probe refused", [](auto& t) { t.tunnelAnswers[bda::kTunnelProbe] = hr::kFail; }},
      {"no property set", [](auto& t) { t.tunnelOffered = false; }},
      {"pin input0", [](auto& t) { t.input_pin()->name = "input0"; }},
      {"not added", [](auto& t) { t.addResult = hr::kFail; }},
      {"no topology", [](auto& t) { t.createTopologyResult = hr::kFail; }},
  };
  for (const auto& [what, setup] : cases) {
    SCOPED_TRACE(what);
    // A new world per case, so that the faulty tuner is again at position 0 and the good one at 1.
    Restart();
    setup(AddLockingTuner("Brandoria Left Out"));
    AddLockingTuner(kDvbTName, sim::SimDemodulator::Cofdm);
    const std::vector<bda::TunerEntry> entries = Enumerate();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].friendlyName, kDvbTName);
    EXPECT_EQ(entries[0].ordinal, 0u);
    // The tuner left out still uses up position 0, although the good one comes first in the list.
    EXPECT_EQ(entries[0].position, 1u);
    ExpectIdle();
  }
}

TEST_F(TunerEnumerationTest, TheProbeRunsOnTheTunerInTheProbeGraph) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  ASSERT_EQ(Enumerate().size(), 1u);
  const std::vector<sim::SimTunnelCall> calls = tuner.tunnel_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, bda::kTunnelProbe);
  // The probe graph has its own filter names; a built graph uses "Network Provider" and "BDA
  // Source".
  EXPECT_THAT(calls[0].graphFilters, ::testing::ElementsAre("Network Provider-2", "BDA Tuner"));
  EXPECT_EQ(SentRecord(calls[0].record),
            ExpectedRecord("E4 01 00 AA", nullptr, "00 00 00 00", nullptr, "00 00 00 00"));
  EXPECT_TRUE(calls[0].bytesReturnedPresent);
  EXPECT_TRUE(calls[0].bytesReturnedWasZero);
  // The names registered are kept as a history: one is still here after the probe, while
  // ExpectIdle finds no entry left in the table.
  EXPECT_EQ(world().running_objects().registered_names.size(), 1u);
  ExpectIdle();
}

TEST_F(TunerEnumerationTest, OnlyTheFirstTenPositionsAreLookedAt) {
  for (int i = 0; i < 11; ++i) AddLockingTuner("Brandoria #" + std::to_string(i));
  std::vector<bda::TunerEntry> entries = Enumerate();
  // Ten entries alone would not tell a limit on positions from a limit on entries; the second half
  // does.
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_STREQ(entries[9].friendlyName, "Brandoria #9");
  // With room left in the list, the eleventh tuner is still not looked at.
  Restart();
  for (int i = 0; i < 11; ++i)
    AddLockingTuner((i == 3 ? "Generic #" : "Brandoria #") + std::to_string(i));
  entries = Enumerate();
  // Positions 0 to 9 without the generic tuner at 3 leave nine entries, so #9 is at index 8.
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_STREQ(entries[8].friendlyName, "Brandoria #9");
}

// Names are cut at 199 characters and a NUL, and the cut name opens the tuner.
TEST_F(TunerEnumerationTest, LongFriendlyNamesKeep199Characters) {
  // 250 characters in all; the cut keeps the 10 of the prefix and 189 of the x's.
  const std::string name = "Brandoria " + std::string(240, 'x');
  AddLockingTuner(name);
  const std::vector<bda::TunerEntry> entries = Enumerate();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::string(entries[0].friendlyName), name.substr(0, 199));
  char found[bda::kNameSize] = {};
  platform::Ref filter = nullptr;
  ASSERT_EQ(receiver().FindFilterInCategory(bda::kCategoryNetworkTuner, 0, found, &filter),
            hr::kOk);
  // The search hands over a reference; kept, it would fail the count in TearDown.
  world().Release(filter);
  EXPECT_EQ(std::string(found), name.substr(0, 199));
  EXPECT_EQ(receiver().BuildGraph(0, entries[0].friendlyName), hr::kOk);
}

TEST_F(TunerEnumerationTest, DevicesWhoseNameOrFilterCannotBeHadAreNotCounted) {
  AddLockingTuner("Brandoria no name");
  // last_device() is the device added last, so each fault is set before the next tuner is added.
  world().last_device().failNameRead = true;
  AddLockingTuner("Brandoria no filter");
  world().last_device().filter = nullptr;
  AddLockingTuner(kDvbSName);
  const std::vector<bda::TunerEntry> entries = Enumerate();
  ASSERT_EQ(entries.size(), 1u);
  // Neither faulty device takes a position, unlike a tuner that fails its probe.
  EXPECT_EQ(entries[0].position, 0u);
}

TEST_F(TunerEnumerationTest, APropertyBagFailureEndsTheSearch) {
  AddLockingTuner("Brandoria no bag");
  world().last_device().bagError = static_cast<HResult>(0x80070005u);
  AddLockingTuner(kDvbSName);
  char name[bda::kNameSize] = {};
  platform::Ref filter = nullptr;
  EXPECT_EQ(receiver().FindFilterInCategory(bda::kCategoryNetworkTuner, 0, name, &filter),
            static_cast<HResult>(0x80070005u));
  EXPECT_EQ(filter, nullptr);
  // The good tuner behind the failing device is never reached, so the list is empty rather than
  // one short.
  EXPECT_TRUE(Enumerate().empty());
}

TEST_F(TunerEnumerationTest, AnEmptyCategoryIsUnexpectedAndListsNothing) {
  char name[bda::kNameSize] = {};
  platform::Ref filter = nullptr;
  EXPECT_EQ(receiver().FindFilterInCategory(bda::kCategoryNetworkTuner, 0, name, &filter),
            hr::kUnexpected);
  EXPECT_TRUE(Enumerate().empty());
  // The enumerator is asked for anew by each search, so the same receiver now reports this error
  // unchanged.
  world().deviceEnumeratorResult = static_cast<HResult>(0x80040154u);
  EXPECT_EQ(receiver().FindFilterInCategory(bda::kCategoryNetworkTuner, 0, name, &filter),
            static_cast<HResult>(0x80040154u));
}

TEST_F(TunerEnumerationTest, EnumeratingWhileBuiltLeavesTheReceiverIdle) {
  AddLockingTuner(kDvbSName);
  ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
  Enumerate();  // the simulated tuner, unlike a fresh binding, is still in the built graph
  // EnumerateTuners takes down the graph that was built, so a caller has to build again after it.
  ExpectIdle();
  EXPECT_EQ(Enumerate().size(), 1u);
}

}  // namespace
}  // namespace kvdise::testing

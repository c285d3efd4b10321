// Building, running and tearing down a BDA receiver's graph on the simulated
// BDA world.
#include <gmock/gmock.h>

#include <cstdio>
#include <functional>

#include "bda/bda_ids.h"
#include "bda/tunnel_command.h"
#include "bda_fixture.h"

namespace kvdise::testing {
namespace {

using ::testing::ElementsAre;
using Connection = sim::SimFilterGraph::Connection;
using platform::HResult;
namespace hr = platform::hr;

// Builds, runs, stops and tears down a receiver's graph, and checks what is left after each
// failure. A test adds simulated tuners, lets receiver() create the receiver on first use, and
// calls BuildGraph with a position and a name. Faults in making the graph objects must be set
// before that first use, faults on the graph itself after it. BuildGraph answers 1 while a graph
// is up, so tests that build twice on one receiver tear down in between. ExpectIdle then checks
// for an empty graph with only the receiver's own graph objects still held.
MATCHER_P4(Connects, upstream, output, downstream, input, "") {
  return arg.upstream == upstream && arg.output == output && arg.downstream == downstream &&
         arg.input == input;
}

class GraphBuilderTest : public BdaTest {};

TEST_F(GraphBuilderTest, ADvbSTunerGetsTheFourFilterGraphRunningWithEveryInterface) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  bda::BdaReceiver& r = receiver();
  ASSERT_EQ(r.graphReady, 1u);
  EXPECT_EQ(world().com_initialisations(), 1);

  EXPECT_EQ(r.BuildGraph(0, kDvbSName), hr::kOk);
  EXPECT_EQ(r.built, 1u);
  EXPECT_EQ(r.standard, 1);
  sim::SimFilterGraph* graph = world().graph();
  // Without a receiver component the graph holds three filters; a component that connects joins as
  // a fourth, named "bda".
  EXPECT_THAT(graph->FilterNames(), ElementsAre("Parser", "Network Provider", "BDA Source"));
  EXPECT_THAT(graph->Connections(),
              ElementsAre(Connects("Network Provider", "Antenna Output", "BDA Source", "Input0"),
                          Connects("BDA Source", "MPEG2 Transport", "Parser", "Input")));
  EXPECT_TRUE(graph->running());
  // The network provider's check made the tuner create its output pin and topology.
  EXPECT_THAT(tuner.created_pin_types(), ElementsAre(1u));
  EXPECT_THAT(tuner.topologies(), ElementsAre(std::make_pair(0u, 1u)));
  for (platform::Ref field :
       {r.signalStatistics, r.deviceControl, r.frequencyFilter, r.lnbInfo, r.demodulator,
        r.networkProvider, r.tuner, r.sink, r.tunnelPin, r.tunnelProperties}) {
    EXPECT_NE(field, nullptr);
  }
  EXPECT_EQ(r.receiverComponent, nullptr);
  char expectedName[64];
  // The name carries the low 32 bits of the graph's address: a graph at 0x7f0012345678 would give
  // "FilterGraph 12345678 pid 00000abc". That is 33 characters and a NUL, well within the buffer.
  std::snprintf(expectedName, sizeof expectedName, "FilterGraph %08x pid 00000abc",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(r.graph)));
  EXPECT_THAT(world().running_objects().registered_names, ElementsAre(expectedName));
  ASSERT_EQ(tuner.tunnel_calls().size(), 1u);
  EXPECT_EQ(tuner.tunnel_calls()[0].code, bda::kTunnelProbe);

  // Built already: 1, and nothing changes.
  EXPECT_EQ(r.BuildGraph(0, kDvbSName), 1);
  EXPECT_EQ(graph->FilterNames().size(), 3u);
  EXPECT_EQ(graph->run_requests(), 1);

  EXPECT_EQ(r.TearDownGraph(), 0u);
  ExpectIdle();
  // The teardown empties the graph but does not release it, so the pointer taken before is still
  // good here.
  EXPECT_FALSE(graph->running());
}

TEST_F(GraphBuilderTest, AReceiverComponentThatConnectsSitsBetweenTunerAndSink) {
  // refuses  names in the graph                                   tuner feeds
  struct Case {
    bool refuses;
    std::vector<std::string> names;
    Connection feed;
  } cases[] = {
      {false,
       {"Parser", "Network Provider", "BDA Source", "bda"},
       {"bda", "Output", "Parser", "Input"}},
      {true,
       {"Parser", "Network Provider", "BDA Source"},
       {"BDA Source", "MPEG2 Transport", "Parser", "Input"}},
  };
  AddLockingTuner(kDvbSName);
  sim::SimReceiverComponent& component = world().AddReceiverComponent("Brandoria Capture");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuses);
    // Set before each build, since the same component serves both cases.
    component.connectResult = c.refuses ? static_cast<HResult>(0x80040207u) : 0;
    ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
    EXPECT_EQ(world().graph()->FilterNames(), c.names);
    // The connection into the sink is made last. With the component in place the tuner's own
    // connection to it comes earlier in the list.
    EXPECT_THAT(world().graph()->Connections().back(),
                Connects(c.feed.upstream, c.feed.output, c.feed.downstream, c.feed.input));
    // A component that refuses to connect is taken out of the graph again and its reference is not
    // kept.
    EXPECT_EQ(receiver().receiverComponent != nullptr, !c.refuses);
    receiver().TearDownGraph();
    ExpectIdle();
  }
}

TEST_F(GraphBuilderTest, EveryFailedBuildLeavesAnEmptyGraphAndNothingHeld) {
  using Setup = std::function<void(sim::SimBdaWorld&, sim::SimBdaTuner&)>;
  // case                         set-up                                     name / position result
  // standard
  struct Case {
    const char* what;
    Setup setup;
    const char* name;
    uint32_t position;
    HResult result;
    // The standard tells how far a build got: 0 when it failed before the tuner was looked for, -1
    // when no tuner matched, 1 once the DVB-S tuner was found. It is known before the tuner joins
    // the graph, as the "tuner refused" case shows.
    int32_t standard;
  } cases[] = {
      {"sink not made", [](auto& w, auto&) { w.createSinkResult = hr::kOutOfMemory; }, kDvbSName, 0,
       hr::kOutOfMemory, 0},
      {"provider not made",
       [](auto& w, auto&) { w.createNetworkProviderResult = hr::kOutOfMemory; }, kDvbSName, 0,
       hr::kOutOfMemory, 0},
      {"name in other case", [](auto&, auto&) {}, "brandoria DVB-S2 Tuner", 0, hr::kFail, -1},
      {"no tuner there", [](auto&, auto&) {}, kDvbSName, 1, hr::kFail, -1},
      {"tuner refused", [](auto&, auto& t) { t.addResult = static_cast<HResult>(0x80040217u); },
       kDvbSName, 0, static_cast<HResult>(0x80040217u), 1},
      {"topology refused", [](auto&, auto& t) { t.createTopologyResult = hr::kFail; }, kDvbSName, 0,
       hr::kFail, 1},
      {"DVB-S without LNB", [](auto&, auto& t) { t.rf_node()->offers.erase(bda::kIidLnbInfo); },
       kDvbSName, 0, hr::kFail, 1},
      {"no lock reading",
       [](auto&, auto& t) { t.statisticFailures[platform::SignalStatistic::Locked] = hr::kFail; },
       kDvbSName, 0, hr::kFail, 1},
      {"no frequency filter",
       [](auto&, auto& t) { t.rf_node()->offers.erase(bda::kIidFrequencyFilter); }, kDvbSName, 0,
       hr::kFail, 1},
      {"no device control",
       [](auto&, auto& t) { t.rf_node()->offers.erase(bda::kIidDeviceControl); }, kDvbSName, 0,
       hr::kFail, 1},
      {"no output pin to the sink", [](auto&, auto& t) { t.pinTypes = {0}; }, kDvbSName, 0,
       hr::kFail, 1},
      {"pin named input0", [](auto&, auto& t) { t.input_pin()->name = "input0"; }, kDvbSName, 0,
       hr::kFail, 1},
      {"no property set", [](auto&, auto& t) { t.tunnelOffered = false; }, kDvbSName, 0, hr::kFail,
       1},
      {"probe refused", [](auto&, auto& t) { t.tunnelAnswers[bda::kTunnelProbe] = hr::kFail; },
       kDvbSName, 0, hr::kFail, 1},
      {"graph does not run", [](auto& w, auto&) { w.graph()->runResult = hr::kFail; }, kDvbSName, 0,
       hr::kFail, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
    // Creates the receiver before the set-up runs, because the last case changes the graph, which
    // the receiver makes.
    receiver();
    c.setup(world(), tuner);
    EXPECT_EQ(receiver().BuildGraph(c.position, c.name), c.result);
    // A failed build does not reset the standard; it keeps the value reached, while `built` goes
    // back to 0.
    EXPECT_EQ(receiver().standard, c.standard);
    ExpectIdle();
  }
}

// A topology may describe more than one demodulator: the first decides the
// standard, the last whether the LNB information is required.
TEST_F(GraphBuilderTest, TheFirstDemodulatorGivesTheStandardAndTheLastTheLnbNeed) {
  // nodes after the RF tuner     LNB on the RF node  -> build    standard
  struct Case {
    std::vector<const platform::Guid*> demodulators;
    bool lnb;
    HResult result;
    // In the second row COFDM comes first and gives standard 2, but QPSK comes last and asks for
    // the LNB information, which is missing, so the build fails. The third row differs only in
    // having it and succeeds.
    int32_t standard;
  } cases[] = {
      {{&bda::kNodeQpskDemodulator, &bda::kNodeCofdmDemodulator}, false, hr::kOk, 1},
      {{&bda::kNodeCofdmDemodulator, &bda::kNodeQpskDemodulator}, false, hr::kFail, 2},
      {{&bda::kNodeCofdmDemodulator, &bda::kNodeQpskDemodulator}, true, hr::kOk, 2},
      {{&bda::kNodeQamDemodulator, &bda::kNodeQpskDemodulator, &bda::kNodeCofdmDemodulator},
       false,
       hr::kOk,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    Restart();
    // Made without a demodulator, so that the nodes added below decide the outcome.
    sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName, sim::SimDemodulator::None);
    if (!c.lnb) tuner.rf_node()->offers.erase(bda::kIidLnbInfo);
    for (const platform::Guid* function : c.demodulators) {
      // Each node is numbered with the size of the list before it is added, so its number equals
      // its index.
      auto* node = world().Make<sim::SimControlNode>(tuner, *function,
                                                     static_cast<uint32_t>(tuner.nodes.size()));
      // With the demodulator interface on each added node, a missing LNB interface is the one
      // thing that can fail the build.
      node->offers = {bda::kIidDigitalDemodulator};
      tuner.nodes.push_back(node);
    }
    EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), c.result);
    EXPECT_EQ(receiver().standard, c.standard);
  }
}

// A receiver component the graph will not take is passed over; the next
// one that connects sits below the tuner.
TEST_F(GraphBuilderTest, AReceiverComponentThatCannotBeAddedIsPassedOver) {
  AddLockingTuner(kDvbSName);
  world().AddReceiverComponent("Brandoria Capture A").addResult = hr::kFail;
  sim::SimReceiverComponent& second = world().AddReceiverComponent("Brandoria Capture B");
  ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
  // The component in use is the second one, and "bda" appears once below: the refused one left
  // neither a filter nor a reference.
  EXPECT_EQ(receiver().receiverComponent, sim::AsRef(&second));
  EXPECT_THAT(world().graph()->FilterNames(),
              ElementsAre("Parser", "Network Provider", "BDA Source", "bda"));
}

TEST_F(GraphBuilderTest, AnEightVsbTunerHasStandardZeroAndIsNotBuilt) {
  AddLockingTuner(kDvbSName, sim::SimDemodulator::Vsb8);
  // The tuner is found, but a standard of 0 ends the build with kPointer instead of the kFail most
  // other failures give. The enumeration leaves such a tuner out of its list too, though it still
  // counts its position.
  EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kPointer);
  EXPECT_EQ(receiver().standard, 0);
  ExpectIdle();
}

TEST_F(GraphBuilderTest, GraphThatRefusesToRunIsStoppedAgain) {
  AddLockingTuner(kDvbSName);
  // The graph exists only once the receiver does, so this comes before its run result is changed.
  receiver();
  world().graph()->runResult = hr::kFail;
  EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kFail);
  // The failed build asks for the stop itself; the test makes no teardown call before this check.
  EXPECT_GE(world().graph()->stop_requests(), 1);
}

// The run fails, the graph leaves the network provider and the sink paused
// and its stop does not reach them: each is stopped by itself and removed.
TEST_F(GraphBuilderTest, ATunerThatRefusesToPauseLeavesTheGraphEmpty) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  receiver();
  tuner.pauseResult = hr::kFail;
  EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kFail);
  EXPECT_FALSE(tuner.running);
  ExpectIdle();
}

TEST_F(GraphBuilderTest, TerrestrialAndCableTunersBuildWithoutLnbInformation) {
  const std::pair<sim::SimDemodulator, int32_t> cases[] = {{sim::SimDemodulator::Cofdm, 2},
                                                           {sim::SimDemodulator::Qam, 3}};
  for (const auto& [demodulator, standard] : cases) {
    Restart();
    // The cable case has the DVB-T name as well: the name only has to match, and the demodulator
    // decides the standard.
    sim::SimBdaTuner& tuner = AddLockingTuner(kDvbTName, demodulator);
    // The same gap makes a DVB-S build fail; here it only leaves lnbInfo null.
    tuner.rf_node()->offers.erase(bda::kIidLnbInfo);
    EXPECT_EQ(receiver().BuildGraph(0, kDvbTName), hr::kOk);
    EXPECT_EQ(receiver().standard, standard);
    EXPECT_EQ(receiver().lnbInfo, nullptr);
  }
}

// Drivers that do not number their nodes in descriptor order are asked for
// the node types their descriptors give.
TEST_F(GraphBuilderTest, ControlNodesAreAskedForByTheirDescriptorsNodeType) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  tuner.NumberNodesOutOfOrder();
  EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
  EXPECT_NE(receiver().lnbInfo, nullptr);
  EXPECT_NE(receiver().demodulator, nullptr);
}

// The filter's own IBDA_DeviceControl comes first; the RF tuner node's is
// taken only when the filter has none.
TEST_F(GraphBuilderTest, TheTunersOwnDeviceControlIsTakenFirst) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  tuner.offers.insert(bda::kIidDeviceControl);
  // First the filter alone offers the interface, which shows that the node is not needed. The
  // second build has it on both, which shows that the filter's is preferred.
  tuner.rf_node()->offers.erase(bda::kIidDeviceControl);
  ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
  EXPECT_EQ(receiver().deviceControl, sim::AsRef(&tuner));
  // Needed before the second build, which would otherwise answer 1 and leave the fields as they
  // are.
  receiver().TearDownGraph();
  tuner.rf_node()->offers.insert(bda::kIidDeviceControl);
  ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
  EXPECT_EQ(receiver().deviceControl, sim::AsRef(&tuner));
}

// "Input0" is looked for before "Antenna In Pin", and of several pins of
// that name the last one carries the tunnel.
TEST_F(GraphBuilderTest, TheTunnelIsOnTheLastPinNamedInput0) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  // Renamed rather than removed, so that the search has to prefer "Input0" over a pin with the
  // other accepted name.
  tuner.input_pin()->name = "Antenna In Pin";
  tuner.ShowOutputPin();
  sim::SimPin* last = nullptr;
  for (uint32_t id : {5u, 6u}) {
    last = world().Make<sim::SimPin>(tuner, "Input0", platform::PinDirection::Input, id);
    tuner.pins.push_back(last);
  }
  ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
  // `last` is the pin with id 6. Taking the first match would give id 5, and looking for the other
  // name first would give the renamed pin.
  EXPECT_EQ(receiver().tunnelPin, sim::AsRef(last));
}

TEST_F(GraphBuilderTest, TheTunnelPinMayBeNamedAntennaInPin) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  // The name has to match exactly: a pin called "input0" makes the build fail.
  tuner.input_pin()->name = "Antenna In Pin";
  EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
}

TEST_F(GraphBuilderTest, AProbeAnsweredWithSFalseStillOpensTheTunnel) {
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  // BuildGraph is less strict than the enumeration, which leaves out a tuner with this answer.
  // Such a tuner is not listed but still opens by position and name.
  tuner.tunnelAnswers[bda::kTunnelProbe] = hr::kFalse;
  EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
}

TEST_F(GraphBuilderTest, WithoutGraphObjectsNothingIsBuiltOrListed) {
  using Setup = std::function<void(sim::SimBdaWorld&)>;
  const Setup failures[] = {
      [](auto& w) { w.runningObjectTableResult = hr::kFail; },
      [](auto& w) { w.createGraphResult = static_cast<HResult>(0x80040154u); },
      [](auto& w) { w.createCaptureBuilderResult = hr::kFail; },
      [](auto& w) { w.mediaControlResult = hr::kNoInterface; },
  };
  for (const Setup& failure : failures) {
    Restart();
    AddLockingTuner(kDvbSName);
    // Must come before the first receiver() of the case, since the graph objects are made when the
    // receiver is created.
    failure(world());
    bda::TunerEntry entries[bda::kMaxTuners];
    EXPECT_EQ(receiver().graphReady, 0u);
    // The answer is kFail whichever object was missing; the 0x80040154 of the second case is not
    // passed on.
    EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kFail);
    EXPECT_EQ(receiver().EnumerateTuners(entries, bda::kMaxTuners), 0u);
    EXPECT_TRUE(world().sinks().empty());
    // Tearing down without graph objects still succeeds. What was obtained before the failure is
    // checked by the fixture's reference count when the case ends.
    EXPECT_EQ(receiver().TearDownGraph(), 0u);
  }
}

TEST_F(GraphBuilderTest, StopGraphPollsTenTimesAtMost) {
  // queries still running  stops ignored  result      state queries  stop requests  slept ms
  struct Case {
    int queriesBeforeStopped;
    int ignoreStops;
    HResult result;
    int queries;
    int stops;
    // Each round that finds the graph running costs a query, a stop request and 150 ms. With five
    // stops ignored, six rounds run and the seventh query finds it stopped: 7 queries, 6 stops,
    // 900 ms. When it never stops, the tenth round is the last and no query follows it, so both
    // counts are 10.
    uint64_t slept;
  } cases[] = {
      {0, 0, hr::kOk, 2, 1, 150},
      {2, 0, hr::kOk, 4, 3, 450},
      {0, 5, hr::kOk, 7, 6, 900},
      {0, 20, hr::kFail, 10, 10, 1500},
  };
  for (const Case& c : cases) {
    Restart();
    sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
    ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
    sim::SimFilterGraph* graph = world().graph();
    graph->queriesBeforeStopped = c.queriesBeforeStopped;
    tuner.ignoreStops = c.ignoreStops;
    // Only the time slept is taken as a difference. The query and stop counts are compared as they
    // are, which holds because a successful build on a fresh graph adds to neither.
    const uint64_t sleptBefore = scene().clock().total_slept();
    EXPECT_EQ(receiver().StopGraph(), c.result);
    EXPECT_EQ(graph->state_queries(), c.queries);
    EXPECT_EQ(graph->stop_requests(), c.stops);
    EXPECT_EQ(scene().clock().total_slept() - sleptBefore, c.slept);
    // In the last case ten of the twenty ignored stops are left, enough to use up all ten attempts
    // when the receiver is destroyed.
    tuner.ignoreStops = 0;
  }
}

TEST_F(GraphBuilderTest, TearingDownAnIdleReceiverAsksForTheStateOnce) {
  receiver();
  EXPECT_EQ(receiver().TearDownGraph(), 0u);
  // The first query already finds the graph stopped, so no stop is requested.
  EXPECT_EQ(world().graph()->state_queries(), 1);
  EXPECT_EQ(world().graph()->stop_requests(), 0);
}

}  // namespace
}  // namespace kvdise::testing

namespace kvdise::testing {
namespace {

// A filter the graph will not give up is passed over, not retried forever.
TEST_F(GraphBuilderTest, TeardownEndsWhenTheGraphKeepsAFilter) {
  AddLockingTuner(kDvbSName);
  ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), platform::hr::kOk);
  world().graph()->removeResult = platform::hr::kFail;
  // The result is 0 although filters remain, so a caller cannot tell from it that the graph was
  // emptied.
  EXPECT_EQ(receiver().TearDownGraph(), 0u);
  EXPECT_EQ(world().runaway_walks(), 0);
  EXPECT_EQ(world().graph()->FilterNames().size(), 3u);
  world().graph()->removeResult = 0;
  // Once the graph gives filters up again, a direct call removes the three left behind, as
  // ExpectIdle and the fixture's checks require.
  receiver().RemoveAllFilters();
  ExpectIdle();
}

}  // namespace
}  // namespace kvdise::testing

namespace kvdise::testing {
namespace {

TEST_F(GraphBuilderTest, AGraphTheRunningObjectTableRefusesStillBuilds) {
  AddLockingTuner(kDvbSName);
  world().registerResult = platform::hr::kFail;
  EXPECT_EQ(receiver().BuildGraph(0, kDvbSName), platform::hr::kOk);
  // A cookie of 0 stands for a graph that is not registered; the build goes on without the entry,
  // and the teardown has to cope with none.
  EXPECT_EQ(receiver().rotCookie, 0u);
  EXPECT_TRUE(world().running_objects().registered_names.empty());
  receiver().TearDownGraph();
  ExpectIdle();
}

}  // namespace
}  // namespace kvdise::testing

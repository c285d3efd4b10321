// The logic of the library's own two filters: the network provider's media
// type and topology step, and the sink's receive rule into the SampleRing.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>

#include "bda/bda_ids.h"
#include "bda/network_provider.h"
#include "bda/stream_sink.h"
#include "bda_fixture.h"

namespace kvdise::testing {
namespace {

using platform::HResult;
using ::testing::ElementsAre;
namespace hr = platform::hr;

class NetworkProviderTest : public BdaTest {};

TEST_F(NetworkProviderTest, OffersTheAntennaTypeOnlyAtPositionZero) {
  bda::MediaTypeIds type{};
  EXPECT_EQ(bda::AntennaPreferredType(0, &type), hr::kOk);
  EXPECT_TRUE(bda::SameGuid(
      type.major, {0x71985F41, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}}));
  EXPECT_TRUE(bda::SameGuid(
      type.subtype,
      {0xE436EB8E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}));
  EXPECT_TRUE(bda::SameGuid(
      type.format, {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}}));
  for (uint32_t position : {1u, 2u, 100u}) {
    EXPECT_EQ(bda::AntennaPreferredType(position, &type), 0x00040103);
  }
}

TEST_F(NetworkProviderTest, TheTopologyStepCreatesMissingPinsAndAsksForTheTopology) {
  using Setup = std::function<void(sim::SimBdaTuner&)>;
  // what                  set-up                                         created types  topology
  // result
  struct Case {
    const char* what;
    Setup setup;
    std::vector<uint32_t> created;
    std::pair<uint32_t, uint32_t> topology;
    HResult result;
  } cases[] = {
      {"input only", [](auto&) {}, {1}, {0, 1}, hr::kOk},
      {"both shown", [](auto& t) { t.ShowOutputPin(); }, {}, {0, 1}, hr::kOk},
      {"no pins", [](auto& t) { t.pins.clear(); }, {0, 1}, {1, 2}, hr::kOk},
      {"output refused", [](auto& t) { t.createOutputPinResult = hr::kFail; }, {}, {0, 1}, hr::kOk},
      {"one pin type", [](auto& t) { t.pinTypes = {0}; }, {}, {0, 1}, hr::kOk},
      {"no pin types read", [](auto& t) { t.failPinTypes = true; }, {}, {0, 1}, hr::kOk},
      {"input refused",
       [](auto& t) {
         t.pins.clear();
         t.createPinResult = hr::kFail;
       },
       {},
       {0, 1},
       hr::kOk},
      {"topology refused",
       [](auto& t) { t.createTopologyResult = hr::kFail; },
       {1},
       {0, 1},
       hr::kFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    sim::SimBdaTuner& tuner = world().AddTuner(kDvbSName);
    sim::SimPin* peer = tuner.input_pin();
    c.setup(tuner);
    EXPECT_EQ(bda::CheckAntennaConnection(sim::AsRef(peer)), c.result);
    EXPECT_EQ(tuner.created_pin_types(), c.created);
    EXPECT_THAT(tuner.topologies(), ElementsAre(c.topology));
  }
}

// Pin types are used only from a read that answers S_OK exactly.
TEST_F(NetworkProviderTest, PinTypesReadWithSFalseCreateNoPin) {
  sim::SimBdaTuner& tuner = world().AddTuner(kDvbSName);
  tuner.pinTypesResult = hr::kFalse;
  tuner.createTopologyResult = hr::kOk;
  EXPECT_EQ(bda::CheckAntennaConnection(sim::AsRef(tuner.input_pin())), hr::kOk);
  EXPECT_TRUE(tuner.created_pin_types().empty());
  EXPECT_EQ(tuner.topologies(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
}

TEST_F(NetworkProviderTest, APeerThatIsNoBdaFilterOrNoPeerFails) {
  sim::SimReceiverComponent& component = world().AddReceiverComponent("Brandoria Capture");
  EXPECT_EQ(bda::CheckAntennaConnection(sim::AsRef(component.pins[0])), hr::kFail);
  sim::SimBdaTuner& tuner = world().AddTuner(kDvbSName);
  EXPECT_EQ(bda::CheckAntennaConnection(nullptr), hr::kFail);
  tuner.input_pin()->failInfo = true;
  EXPECT_EQ(bda::CheckAntennaConnection(sim::AsRef(tuner.input_pin())), hr::kFail);
  EXPECT_TRUE(tuner.topologies().empty());
  EXPECT_TRUE(tuner.created_pin_types().empty());
}

class StreamSinkTest : public BdaTest {
 protected:
  void SetUp() override {
    BdaTest::SetUp();
    ring_ = reception::AllocateSampleRing();
  }
  void TearDown() override {
    bda::DetachRing(target_);
    reception::FreeSampleRing(ring_);
    BdaTest::TearDown();
  }
  // The target the sink of the last graph built writes to.
  static bda::SinkTarget& SinkTargetOf(const sim::SimStreamSink* sink) {
    return *static_cast<bda::SinkTarget*>(sink->receiver.context);
  }
  bda::SinkTarget target_;
  reception::SampleRing* ring_ = nullptr;
};

TEST_F(StreamSinkTest, SamplesReachTheAttachedRingOnlyWhileItIsTaken) {
  const std::vector<uint8_t> sample(300, 0x47);
  // Nothing attached: dropped, and still S_OK.
  EXPECT_EQ(bda::ReceiveSample(&target_, sample.data(), 300), hr::kOk);
  EXPECT_EQ(target_.dropped, 1u);

  bda::AttachRing(target_, ring_);
  bda::ReceiveSample(&target_, sample.data(), 300);  // held: nothing
  EXPECT_EQ(ring_->writePosition, 0u);
  ring_->paused = 0;
  // sample                    position after
  const std::pair<const uint8_t*, int32_t> ignored[] = {
      {nullptr, 300}, {sample.data(), 0}, {sample.data(), -4}};
  for (const auto& [data, length] : ignored) {
    EXPECT_EQ(bda::ReceiveSample(&target_, data, length), hr::kOk);
  }
  EXPECT_EQ(ring_->writePosition, 0u);
  EXPECT_EQ(bda::ReceiveSample(&target_, sample.data(), 300), hr::kOk);
  EXPECT_EQ(ring_->writePosition, 300u);
  EXPECT_EQ(ring_->bytes[299], 0x47);
}

// A sample longer than the ring keeps its last ring's worth and leaves the
// position where writing it whole would have (twice the ring and more here,
// so that copying it as it comes would run past the ring's end).
TEST_F(StreamSinkTest, ASampleLongerThanTheRingKeepsItsLastRingsWorth) {
  bda::AttachRing(target_, ring_);
  ring_->paused = 0;
  ring_->writePosition = 1000;
  const uint32_t size = reception::kSampleRingSize;
  std::vector<uint8_t> sample(2 * size + 100);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i % 251);
  EXPECT_EQ(bda::ReceiveSample(&target_, sample.data(), static_cast<int32_t>(sample.size())),
            hr::kOk);
  ASSERT_EQ(ring_->writePosition, 1100u);
  EXPECT_EQ(ring_->bytes[1099], sample.back());
  EXPECT_EQ(ring_->bytes[1100], sample[sample.size() - size]);  // the oldest byte kept
  EXPECT_EQ(ring_->bytes[0], sample[sample.size() - 1100]);
}

// The streaming thread of a running graph writes the ring through the sink.
TEST_F(StreamSinkTest, TheTunersStreamArrivesInTheRingInOrder) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(188 * 500);
  std::iota(bytes->begin(), bytes->end(), uint8_t{0});
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  ring_->paused = 0;
  ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
  ASSERT_NE(receiver().sinkTarget, nullptr);
  bda::AttachRing(*receiver().sinkTarget, ring_);
  tuner.SetStream(sim::SimBroadcastSource::FromBytes(bytes), {188, 1000, 7, 5000});
  for (int i = 0; i < 2000 && !tuner.stream_finished(); ++i) tuner.WaitForSamples(1, 10);
  ASSERT_TRUE(tuner.stream_finished());
  receiver().TearDownGraph();
  EXPECT_FALSE(tuner.streaming());
  EXPECT_EQ(receiver().sinkTarget, nullptr);
  ASSERT_EQ(ring_->writePosition, bytes->size());
  EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), ring_->bytes));
}

// A paced stream takes at least its bytes' time at the given rate.
TEST_F(StreamSinkTest, APacedStreamKeepsToItsRate) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(188 * 100, 0x47);
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  ring_->paused = 0;
  ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
  bda::AttachRing(*receiver().sinkTarget, ring_);
  const auto start = std::chrono::steady_clock::now();
  // 18,800 bytes at 3,008,000 bit/s: 50 ms.
  tuner.SetStream(sim::SimBroadcastSource::FromBytes(bytes), {188 * 10}, nullptr, 3008000);
  for (int i = 0; i < 5000 && !tuner.stream_finished(); ++i) tuner.WaitForSamples(1, 10);
  ASSERT_TRUE(tuner.stream_finished());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  EXPECT_EQ(ring_->writePosition, bytes->size());
}

// A streaming thread between its entry and exit mark holds the detach until
// it is out; a sample that starts meanwhile finds no ring.
TEST_F(StreamSinkTest, DetachingWaitsForTheWriterInsideTheRule) {
  bda::SinkTarget target;
  bda::AttachRing(target, ring_);
  ring_->paused = 0;
  target.writers = 1;  // a writer inside
  std::atomic<bool> detached{false};
  std::thread detaching([&] {
    bda::DetachRing(target);
    detached = true;
  });
  while (target.ring.load() != nullptr) std::this_thread::yield();
  const std::vector<uint8_t> sample(188, 0x47);
  EXPECT_EQ(bda::ReceiveSample(&target, sample.data(), 188), hr::kOk);
  EXPECT_EQ(target.dropped, 1u);
  EXPECT_EQ(ring_->writePosition, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(detached);
  target.writers = 0;  // the writer leaves
  detaching.join();
  EXPECT_TRUE(detached);
}

// A graph that never stops keeps its streaming thread writing; its teardown
// detaches the ring from that graph's sink, so the thread's samples are
// dropped and the ring can be freed.
TEST_F(StreamSinkTest, ADetachedRingIsNeverWrittenByAThreadThatIgnoredTheStop) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(188 * 50, 0x47);
  sim::SimBdaTuner& tuner = AddLockingTuner(kDvbSName);
  tuner.SetStream(sim::SimBroadcastSource::FromBytes(bytes, 1000000), {188 * 7});
  tuner.ignoreStops = 1000;
  ring_->paused = 0;
  ASSERT_EQ(receiver().BuildGraph(0, kDvbSName), hr::kOk);
  bda::AttachRing(*receiver().sinkTarget, ring_);
  ASSERT_TRUE(tuner.WaitForSamples(10, 5000));
  bda::DestroyReceiver(&receiver());  // StopGraph gives up; the thread goes on
  ForgetReceiver();
  EXPECT_TRUE(tuner.streaming());
  bda::SinkTarget& target = SinkTargetOf(world().sinks().back());
  EXPECT_EQ(target.ring.load(), nullptr);
  reception::FreeSampleRing(ring_);
  ring_ = nullptr;
  // Every sample begun after this point is dropped: the one in flight while
  // the counts are read is the eleventh not counted.
  const uint64_t dropped = target.dropped;
  ASSERT_TRUE(tuner.WaitForSamples(11, 5000));
  EXPECT_GE(target.dropped, dropped + 10);
  tuner.ForceStop();
}

}  // namespace
}  // namespace kvdise::testing

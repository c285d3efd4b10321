// The library's own sink and network-provider filters in wine's real filter
// graph, connected to the fake BDA tuner found through the device category.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "filters/tuner_topology_step.h"
#include "platform/win32/filters/network_provider_filter.h"
#include "platform/win32/filters/stream_sink_filter.h"
#include "sim/mpe_stream_generator.h"
#include "support/fake_bda_registry.h"

namespace kvdise::platform::win32::filters {
namespace {

using wintest::FakeBda;
using wintest::FakeBdaDevices;

// Gathers what the sink passes on. Receive appends and size() reads under the same mutex, so a
// test can poll size() while a running graph is still delivering.
struct CollectedBytes {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  // Static, so that it fits a plain function pointer; the context handed in with it must be the
  // address of a CollectedBytes.
  static platform::HResult Receive(void* context, const uint8_t* data, int32_t length) {
    auto* self = static_cast<CollectedBytes*>(context);
    std::lock_guard<std::mutex> hold(self->mutex);
    // A call with null data or a length of zero or less adds nothing, yet still answers S_OK.
    if (data != nullptr && length > 0) self->bytes.insert(self->bytes.end(), data, data + length);
    return S_OK;
  }
  size_t size() {
    std::lock_guard<std::mutex> hold(mutex);
    return bytes.size();
  }
};

// An MPE stream of 40 datagrams on two PIDs, as a tuner would deliver it.
std::vector<uint8_t> MpeStream() {
  sim::MpeStreamGenerator generator;
  const sim::MacAddress mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Datagrams alternate between the PIDs, even ones on 0x100 and odd ones on 0x200. The group
  // address rises from 0xE0000001 to 0xE0000028, and the last argument from 100 to 100 + 37 * 39 =
  // 1543, so no two datagrams are the same.
  for (uint32_t i = 0; i < 40; ++i)
    generator.AddDatagram(i % 2 == 0 ? 0x100 : 0x200, mac, 0xE0000001u + i, 5000, 100 + 37 * i);
  return generator.Finish();
}

// Takes the pointer by reference so that the caller's own variable becomes null. Null is accepted,
// which lets TearDown call it for members that a test never set.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The first device of `category`, bound as a filter; null when there is none.
IBaseFilter* BindFirstDevice(const GUID& category) {
  ICreateDevEnum* devices = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices))))
    return nullptr;
  IEnumMoniker* monikers = nullptr;
  IBaseFilter* filter = nullptr;
  // An empty category answers S_FALSE, a success code, and gives no enumerator. Comparing with
  // S_OK therefore keeps the null pointer from being used, where SUCCEEDED would not.
  if (devices->CreateClassEnumerator(category, &monikers, 0) == S_OK) {
    IMoniker* moniker = nullptr;
    if (monikers->Next(1, &moniker, nullptr) == S_OK) {
      moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
      moniker->Release();
    }
    monikers->Release();
  }
  devices->Release();
  return filter;
}

// The index counts the pins of both directions in the filter's own order: on the fake tuner 0 is
// the input and 1 the output. The pin comes with a reference that the caller must release; an
// index past the last pin gives null.
IPin* PinOf(IBaseFilter* filter, int index) {
  IEnumPins* pins = nullptr;
  IPin* pin = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  if (index > 0) pins->Skip(static_cast<ULONG>(index));
  if (pins->Next(1, &pin, nullptr) != S_OK) pin = nullptr;
  pins->Release();
  return pin;
}

// Counts at most four pins, because it fetches a single batch of four; -1 means that the filter
// could not enumerate them. Each fetched pin carries a reference, which is given back before
// returning.
int PinCountOf(IBaseFilter* filter) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return -1;
  IPin* batch[4] = {};
  ULONG fetched = 0;
  pins->Next(4, batch, &fetched);
  for (ULONG i = 0; i < fetched; ++i) batch[i]->Release();
  pins->Release();
  return static_cast<int>(fetched);
}

// Builds a graph holding just the library's provider and sink. A test that needs the tuner first
// registers a device through devices_, then calls AddTunerAndConnectProvider and after it
// ConnectTunerToSink.
class OwnFiltersInGraph : public testing::Test {
 protected:
  // A failed assertion here returns early and skips the test body, but TearDown still runs;
  // members not reached by then are null and are passed over.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT result = S_OK;
    provider_ = NetworkProviderFilter::Create(TopologyStep{&wintest::RunTunerTopologyStep, nullptr},
                                              &result);
    ASSERT_EQ(result, S_OK);
    // The sink keeps the address of collected_ as its receiver context, so collected_ has to
    // outlive it. As a member it does: TearDown releases the sink before the members are
    // destroyed.
    sink_ =
        StreamSinkFilter::Create(SampleReceiver{&CollectedBytes::Receive, &collected_}, &result);
    ASSERT_EQ(result, S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    ASSERT_EQ(graph_->AddFilter(provider_, L"Network Provider"), S_OK);
    ASSERT_EQ(graph_->AddFilter(sink_, L"Parser"), S_OK);
  }

  void TearDown() override {
    // Stopping comes before any release, so that no stream is flowing while the filters are taken
    // apart.
    if (control_ != nullptr) control_->Stop();
    ReleaseAndClear(control_);
    ReleaseAndClear(tuner_);
    ReleaseAndClear(component_);
    ReleaseAndClear(graph_);  // the graph releases its filters
    ReleaseAndClear(provider_);
    ReleaseAndClear(sink_);
    // Both counts must be back at zero. A pin or filter reference that a test forgets to release
    // keeps its object alive and fails the test here, not where it was taken.
    EXPECT_EQ(LiveObjectCount(), 0);
    EXPECT_EQ(FakeBda::Get().LiveObjects(), 0);
  }

  // The fake tuner in the graph as "BDA Source", its input fed by the provider.
  void AddTunerAndConnectProvider() {
    // Gives null, and so fails, unless the test has already added a tuner to devices_. An
    // assertion in this helper ends only the helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    tuner_ = BindFirstDevice(kCategoryBdaNetworkTuner);
    ASSERT_NE(tuner_, nullptr);
    ASSERT_EQ(graph_->AddFilter(tuner_, L"BDA Source"), S_OK);
    IPin* antenna = PinOf(provider_, 0);
    IPin* tunerInput = PinOf(tuner_, 0);
    // Connecting the provider makes it run the topology step on the tuner, and that step creates
    // the tuner's output pin.
    ASSERT_EQ(graph_->ConnectDirect(antenna, tunerInput, nullptr), S_OK);
    antenna->Release();
    tunerInput->Release();
  }

  // The allocator the tuner's input pin was given, with a reference.
  IMemAllocator* TunerInputAllocator() {
    // Meaningful only after the provider is connected, since the allocator is agreed during that
    // connection. Null is returned when a step fails.
    IPin* tunerInput = PinOf(tuner_, 0);
    IMemInputPin* memInput = nullptr;
    IMemAllocator* allocator = nullptr;
    if (tunerInput != nullptr && SUCCEEDED(tunerInput->QueryInterface(
                                     IID_IMemInputPin, reinterpret_cast<void**>(&memInput)))) {
      if (FAILED(memInput->GetAllocator(&allocator))) allocator = nullptr;
      memInput->Release();
    }
    if (tunerInput != nullptr) tunerInput->Release();
    return allocator;
  }

  void ConnectTunerToSink() {
    // Index 1 exists only after the topology step has run, so the provider must be connected
    // before this, except with a tuner that shows both pins from the start.
    IPin* tunerOutput = PinOf(tuner_, 1);
    ASSERT_NE(tunerOutput, nullptr);
    IPin* sinkInput = PinOf(sink_, 0);
    ASSERT_EQ(graph_->ConnectDirect(tunerOutput, sinkInput, nullptr), S_OK);
    tunerOutput->Release();
    sinkInput->Release();
  }

  FakeBdaDevices devices_;
  CollectedBytes collected_;
  // Each of these pointers holds a reference of the fixture's own, beside the one the graph takes
  // in AddFilter, so the filters stay usable until TearDown.
  IBaseFilter* provider_ = nullptr;
  IBaseFilter* sink_ = nullptr;
  IBaseFilter* tuner_ = nullptr;
  IBaseFilter* component_ = nullptr;
  IGraphBuilder* graph_ = nullptr;
  // Set only by the tests that run the graph; when it is not null, TearDown stops the graph
  // through it.
  IMediaControl* control_ = nullptr;
};

TEST_F(OwnFiltersInGraph, EachFilterHasOneNamedPinAndNoSecond) {
  // filter, pin name, direction
  struct Case {
    IBaseFilter* filter;
    const wchar_t* pinName;
    PIN_DIRECTION direction;
  };
  for (const Case& c :
       {Case{provider_, L"Antenna Output", PINDIR_OUTPUT}, Case{sink_, L"Input", PINDIR_INPUT}}) {
    EXPECT_EQ(PinCountOf(c.filter), 1);
    EXPECT_EQ(PinOf(c.filter, 1), nullptr);
    IPin* pin = nullptr;
    ASSERT_EQ(c.filter->FindPin(c.pinName, &pin), S_OK);
    PIN_INFO info = {};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, c.pinName);
    EXPECT_EQ(info.dir, c.direction);
    EXPECT_EQ(info.pFilter, c.filter);
    // QueryPinInfo adds a reference to the filter it reports, as QueryFilterInfo below does for
    // the graph. Without these releases the live-object counts in TearDown would not reach zero.
    info.pFilter->Release();
    pin->Release();
  }
  FILTER_INFO info = {};
  ASSERT_EQ(sink_->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Parser");
  EXPECT_NE(info.pGraph, nullptr);
  info.pGraph->Release();
}

TEST_F(OwnFiltersInGraph, ProviderOffersOnlyTheAntennaTypeAndTheSinkNone) {
  IPin* antenna = PinOf(provider_, 0);
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(antenna->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* offered[2] = {};
  ULONG fetched = 0;
  // Asking for two types and getting S_FALSE with one fetched proves in a single call that the
  // list holds exactly one.
  EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_TRUE(IsEqualGUID(offered[0]->majortype, kMajorTypeBdaAntenna));
  EXPECT_TRUE(IsEqualGUID(offered[0]->subtype, kSubtypeNone));
  EXPECT_TRUE(IsEqualGUID(offered[0]->formattype, kFormatNone));
  EXPECT_EQ(offered[0]->cbFormat, 0u);
  // The enumerator allocated the structure itself, so DeleteMediaType must free both it and its
  // format block.
  DeleteMediaType(offered[0]);
  types->Release();
  // Unconnected, the provider's check fails without asking any other filter.
  FakeBda::Get().Reset();
  AM_MEDIA_TYPE antennaType = {};
  antennaType.majortype = kMajorTypeBdaAntenna;
  EXPECT_EQ(antenna->QueryAccept(&antennaType), S_FALSE);
  EXPECT_EQ(FakeBda::Get().Log(), "");
  antenna->Release();

  IPin* sinkInput = PinOf(sink_, 0);
  ASSERT_EQ(sinkInput->EnumMediaTypes(&types), S_OK);
  // fetched still holds 1 from the provider's enumeration, so the 0 checked next shows that this
  // call wrote it.
  EXPECT_EQ(types->Next(1, offered, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  types->Release();
  EXPECT_EQ(sinkInput->QueryAccept(&antennaType), S_OK);  // any type
  sinkInput->Release();
}

// The sink proposes no type at any position (E_UNEXPECTED, not the
// enumeration's end), and takes the end of a stream without complaint.
TEST_F(OwnFiltersInGraph, SinkPinAnswersTypeQueriesAndEndOfStreamAsTheGraphExpects) {
  // Goes through the filter class because GetMediaType is not part of IPin. Unlike the pins from
  // PinOf, this one is not released here.
  BasePin* pin = static_cast<StreamSinkFilter*>(sink_)->GetPin(0);
  ASSERT_NE(pin, nullptr);
  for (int position : {0, 1}) {
    AM_MEDIA_TYPE type = {};
    EXPECT_EQ(pin->GetMediaType(position, &type), E_UNEXPECTED) << position;
  }
  IPin* sinkInput = PinOf(sink_, 0);
  EXPECT_EQ(sinkInput->EndOfStream(), S_OK);
  sinkInput->Release();
}

// A batch handed over at once reaches the receiver sample by sample, all of it.
TEST_F(OwnFiltersInGraph, SinkPassesEverySampleOfABatchOn) {
  IPin* sinkInput = PinOf(sink_, 0);
  IMemInputPin* memInput = nullptr;
  ASSERT_EQ(sinkInput->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput)), S_OK);
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(memInput->GetAllocator(&allocator), S_OK);
  // Three buffers of 188 bytes. All three samples are held at the same time, so with fewer buffers
  // a later GetBuffer would wait for one that never comes back.
  ALLOCATOR_PROPERTIES wanted = {3, 188, 1, 0};
  ALLOCATOR_PROPERTIES granted = {};
  ASSERT_EQ(allocator->SetProperties(&wanted, &granted), S_OK);
  // GetBuffer hands out samples only after the allocator is committed.
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* samples[3] = {};
  std::vector<uint8_t> expected;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(allocator->GetBuffer(&samples[i], nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(samples[i]->GetPointer(&data), S_OK);
    // Each sample gets its own fill byte, 0x47, 0x48 and 0x49, so a lost, repeated or reordered
    // sample changes the collected bytes.
    std::memset(data, 0x47 + i, 188);
    samples[i]->SetActualDataLength(188);
    expected.insert(expected.end(), data, data + 188);
  }
  LONG processed = 0;
  EXPECT_EQ(memInput->ReceiveMultiple(samples, 3, &processed), S_OK);
  EXPECT_EQ(processed, 3);
  EXPECT_EQ(collected_.bytes, expected);
  for (IMediaSample* sample : samples) sample->Release();
  allocator->Decommit();
  allocator->Release();
  memInput->Release();
  sinkInput->Release();
}

TEST_F(OwnFiltersInGraph, SinkOffersTheSystemReferenceClock) {
  IReferenceClock* clock = nullptr;
  ASSERT_EQ(sink_->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock)), S_OK);
  REFERENCE_TIME first = 0, second = 0;
  EXPECT_EQ(clock->GetTime(&first), S_OK);
  // Reference time counts units of 100 ns, so 20 ms is about 200000 of them. The pause is long
  // enough for a clock with a coarse tick to move on.
  Sleep(20);
  EXPECT_EQ(clock->GetTime(&second), S_OK);
  EXPECT_GT(second, first);
  clock->Release();
}

TEST_F(OwnFiltersInGraph, ConnectingMakesTheTunerCreateItsOutputAndTopology) {
  devices_.AddTuner(L"Brandoria DVB-S Tuner");
  ASSERT_NO_FATAL_FAILURE(AddTunerAndConnectProvider());
  std::string log = FakeBda::Get().Log();
  // One search string spanning three lines checks the order as well, with no other call logged in
  // between: pin types first, then the new pin, then the topology from 0 to 1.
  EXPECT_NE(log.find("Topology.GetPinTypes\nTopology.CreatePin 1\nTopology.CreateTopology 0 1\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(PinCountOf(tuner_), 2);
  IPin* antenna = PinOf(provider_, 0);
  AM_MEDIA_TYPE agreed = {};
  ASSERT_EQ(antenna->ConnectionMediaType(&agreed), S_OK);
  EXPECT_TRUE(IsEqualGUID(agreed.majortype, kMajorTypeBdaAntenna));
  // agreed lives on the stack, so only its contents are freed; DeleteMediaType would try to free
  // the structure too.
  FreeMediaType(&agreed);
  antenna->Release();
  // The provider agreed one 1-byte buffer with the tuner's input, committed
  // only while the graph runs.
  IMemAllocator* allocator = TunerInputAllocator();
  ASSERT_NE(allocator, nullptr);
  ALLOCATOR_PROPERTIES granted = {};
  ASSERT_EQ(allocator->GetProperties(&granted), S_OK);
  EXPECT_EQ(granted.cBuffers, 1);
  EXPECT_EQ(granted.cbBuffer, 1);
  IMediaSample* sample = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  // The allocator has a single buffer, so the sample goes back before the graph is stopped.
  sample->Release();
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  allocator->Release();
}

TEST_F(OwnFiltersInGraph, TunerShowingTwoPinsGetsOnlyTheTopology) {
  // With both pins present the topology step has no pin to create, yet it must still join them: no
  // CreatePin in the log, but the same CreateTopology 0 1.
  devices_.AddTuner(L"Brandoria DVB-S Tuner", kFakeTwoPinsAtStart);
  ASSERT_NO_FATAL_FAILURE(AddTunerAndConnectProvider());
  std::string log = FakeBda::Get().Log();
  EXPECT_EQ(log.find("Topology.CreatePin"), std::string::npos) << log;
  EXPECT_NE(log.find("Topology.CreateTopology 0 1"), std::string::npos) << log;
}

TEST_F(OwnFiltersInGraph, ProviderRefusesAFilterWithoutBdaTopology) {
  IPin* antenna = PinOf(provider_, 0);
  IPin* sinkInput = PinOf(sink_, 0);
  // Failure codes are negative as an HRESULT, so this accepts any refusal without fixing which
  // one.
  EXPECT_LT(graph_->ConnectDirect(antenna, sinkInput, nullptr), 0);
  IPin* peer = nullptr;
  // A refused connection must leave neither end believing that it is connected.
  EXPECT_EQ(antenna->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(sinkInput->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  antenna->Release();
  sinkInput->Release();
}

TEST_F(OwnFiltersInGraph, RunningGraphCarriesTheTunersStreamIntoTheSink) {
  devices_.AddTuner(L"Brandoria DVB-S Tuner");
  ASSERT_NO_FATAL_FAILURE(AddTunerAndConnectProvider());
  ASSERT_NO_FATAL_FAILURE(ConnectTunerToSink());
  // The tuner's output took the allocator wine's memory allocator gave the sink.
  EXPECT_NE(FakeBda::Get().Log().find("Output.DecideBufferSize 4 x 12032"), std::string::npos);

  ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  // Starts as the opposite of the expected state, so a GetState that wrote nothing would be
  // noticed.
  OAFilterState state = State_Stopped;
  EXPECT_EQ(control_->GetState(1000, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  // The graph took the sink's clock as its reference clock.
  IReferenceClock* graphClock = nullptr;
  IMediaFilter* graphFilter = nullptr;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter)), S_OK);
  EXPECT_EQ(graphFilter->GetSyncSource(&graphClock), S_OK);
  EXPECT_NE(graphClock, nullptr);
  if (graphClock != nullptr) graphClock->Release();
  graphFilter->Release();

  std::vector<uint8_t> stream = MpeStream();
  // Samples of at most 188 * 7 = 1316 bytes, well within the 12032-byte buffers (64 packets of
  // 188).
  FakeBda::Get().QueueStream(stream, 188 * 7);
  // Polls every 5 ms for up to 5 seconds and ends as soon as enough bytes are there. A timeout is
  // not reported by itself; the comparison after the loop fails instead.
  for (int waited = 0; waited < 5000 && collected_.size() < stream.size(); waited += 5) Sleep(5);
  EXPECT_EQ(collected_.bytes, stream);

  EXPECT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->GetState(1000, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(OwnFiltersInGraph, ReceiverComponentBelowTheTunerPassesTheStreamToTheSink) {
  devices_.AddTuner(L"Brandoria DVB-S Tuner");
  devices_.AddComponent(L"Brandoria Demultiplexer");
  ASSERT_NO_FATAL_FAILURE(AddTunerAndConnectProvider());
  component_ = BindFirstDevice(kCategoryBdaReceiverComponent);
  ASSERT_NE(component_, nullptr);
  ASSERT_EQ(graph_->AddFilter(component_, L"bda"), S_OK);
  IPin* tunerOutput = PinOf(tuner_, 1);
  IPin* componentInput = PinOf(component_, 0);
  IPin* componentOutput = PinOf(component_, 1);
  IPin* sinkInput = PinOf(sink_, 0);
  // EXPECT rather than ASSERT, so that a refused connection still reaches the loop that releases
  // the four pins.
  EXPECT_EQ(graph_->ConnectDirect(tunerOutput, componentInput, nullptr), S_OK);
  EXPECT_EQ(graph_->ConnectDirect(componentOutput, sinkInput, nullptr), S_OK);
  for (IPin* pin : {tunerOutput, componentInput, componentOutput, sinkInput}) pin->Release();

  ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  std::vector<uint8_t> stream = MpeStream();
  FakeBda::Get().QueueStream(stream, 188 * 3);
  for (int waited = 0; waited < 5000 && collected_.size() < stream.size(); waited += 5) Sleep(5);
  EXPECT_EQ(collected_.bytes, stream);
  EXPECT_EQ(control_->Stop(), S_OK);
}

}  // namespace
}  // namespace kvdise::platform::win32::filters

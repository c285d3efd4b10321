// The BDA operations of the real platform against wine's graph objects and
// the fake tuner, as the BDA receiver calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/filters/com_object.h"
#include "platform/win32/filters/dshow_api.h"
#include "platform/win32/win32_bda.h"
#include "support/fake_bda_registry.h"

namespace kvdise::platform::win32 {
namespace {

using wintest::FakeBda;
using wintest::FakeBdaDevices;

// Copies the bytes of a Windows GUID into the platform layer's own type; this relies on both
// having the same size and field layout.
Guid G(const GUID& id) {
  Guid out;
  std::memcpy(&out, &id, sizeof(out));
  return out;
}

// Shorthand for the one platform instance that every test and helper here goes through.
BdaPlatform& Bda() { return BdaInstance(); }

// The step a network provider runs: create the tuner's topology from 0 to 1.
HResult TopologyFromZeroToOne(Ref peerPin) {
  Ref filter = nullptr;
  char name[64];
  // The reported filter comes with a reference, released below once the topology interface, which
  // holds its own, has been asked for. The name is not used.
  HResult result = Bda().QueryPinInfo(peerPin, &filter, name, sizeof(name));
  if (Failed(result) || filter == nullptr) return hr::kFail;
  Ref topology = nullptr;
  result = Bda().QueryInterface(filter, G(kIidBdaTopology), &topology);
  Bda().Release(filter);
  if (Failed(result)) return result;
  uint32_t types[20] = {};
  uint32_t count = 0;
  // Stays 1 when no pin is created; otherwise CreatePin overwrites it with the identifier of the
  // new pin, and the topology runs from 0 to that one.
  uint32_t outputId = 1;
  // The second pin type is the one used for the output, so a tuner reporting fewer than two types
  // gets no new pin.
  if (Bda().GetPinTypes(topology, types, 20, &count) == hr::kOk && count >= 2)
    Bda().CreatePin(topology, types[1], &outputId);
  result = Bda().CreateTopology(topology, 0, outputId);
  Bda().Release(topology);
  return result;
}

// A receiver for tests that look at the graph and not at the stream: it accepts every sample and
// keeps nothing.
HResult DropSample(void*, const uint8_t*, int32_t) { return hr::kOk; }

// The pin of `filter` at `index` among those of `direction`.
Ref FindPin(Ref filter, PinDirection direction, int index) {
  Ref pins = nullptr;
  if (Failed(Bda().EnumeratePins(filter, &pins))) return nullptr;
  Bda().ResetPins(pins);
  Ref pin = nullptr;
  Ref found = nullptr;
  while (found == nullptr && Bda().NextPin(pins, &pin) == hr::kOk) {
    PinDirection seen;
    // The order of the conditions matters: index drops only for pins of the wanted direction. For
    // index 1 among an input and two outputs, the input leaves it at 1, the first output fails 1
    // == 0 and lowers it to 0, and the second output matches.
    if (Succeeded(Bda().QueryPinDirection(pin, &seen)) && seen == direction && index-- == 0)
      found = pin;
    else
      Bda().Release(pin);
  }
  Bda().Release(pins);
  // The pin found keeps the reference from NextPin for the caller to release; the pins passed over
  // were released in the loop. Null means there was no such pin.
  return found;
}

// SetUp only enters COM. A test adds its device first and then calls BuildGraph, or FindTuner or
// CreateFilterGraph alone when it needs no more than that.
class Win32BdaPlatform : public testing::Test {
 protected:
  void SetUp() override { Bda().InitializeComThread(); }
  void TearDown() override {
    // The control interface goes first and the graph last. The graph holds references of its own
    // to the filters it still contains, so those end with it. Members a test never filled are
    // skipped.
    for (Ref* held : {&control_, &tuner_, &sink_, &provider_, &graph_})
      if (*held != nullptr) Bda().Release(*held);
    EXPECT_EQ(filters::LiveObjectCount(), 0);
    EXPECT_EQ(FakeBda::Get().LiveObjects(), 0);
  }

  // The first tuner of the category, its friendly name into `name`.
  HResult FindTuner(char* name, uint32_t capacity) {
    Ref monikers = nullptr;
    HResult result = Bda().EnumerateCategory(G(kCategoryBdaNetworkTuner), &monikers);
    // An empty category answers hr::kFalse, which is no failure code but comes without an
    // enumerator, so anything other than kOk is handed back to the caller.
    if (result != hr::kOk) return result;
    Ref moniker = nullptr;
    result = Bda().NextMoniker(monikers, &moniker);
    // The moniker has its own reference and stays valid without the enumerator.
    Bda().Release(monikers);
    if (result != hr::kOk) return result;
    Ref bag = nullptr;
    result = Bda().BindPropertyBag(moniker, &bag);
    if (Succeeded(result)) {
      result = Bda().ReadFriendlyName(bag, name, capacity);
      Bda().Release(bag);
    }
    // Binds only after the name could be read. The filter's reference goes into tuner_, which
    // TearDown releases, so this is to be called once per test.
    if (Succeeded(result)) result = Bda().BindFilter(moniker, &tuner_);
    Bda().Release(moniker);
    return result;
  }

  void BuildGraph() {
    char name[200];
    // Needs a tuner already added to devices_; with an empty category this fails and the rest of
    // the graph is not built.
    ASSERT_EQ(FindTuner(name, sizeof(name)), hr::kOk);
    ASSERT_EQ(Bda().CreateFilterGraph(&graph_), hr::kOk);
    ASSERT_EQ(Bda().CreateNetworkProvider(&TopologyFromZeroToOne, &provider_), hr::kOk);
    ASSERT_EQ(Bda().CreateStreamSink(SampleReceiver{&DropSample, nullptr}, &sink_), hr::kOk);
    ASSERT_EQ(Bda().AddFilter(graph_, provider_, "Network Provider"), hr::kOk);
    ASSERT_EQ(Bda().AddFilter(graph_, tuner_, "BDA Source"), hr::kOk);
    ASSERT_EQ(Bda().AddFilter(graph_, sink_, "Parser"), hr::kOk);
    Ref antenna = FindPin(provider_, PinDirection::Output, 0);
    Ref tunerInput = FindPin(tuner_, PinDirection::Input, 0);
    // This connection makes the provider call TopologyFromZeroToOne with the tuner's pin, which
    // creates the tuner's output.
    ASSERT_EQ(Bda().ConnectDirect(graph_, antenna, tunerInput), hr::kOk);
    Bda().Release(antenna);
    Bda().Release(tunerInput);
    // Looked up only now, because before the provider was connected the tuner normally had no
    // output pin to find.
    Ref tunerOutput = FindPin(tuner_, PinDirection::Output, 0);
    Ref sinkInput = FindPin(sink_, PinDirection::Input, 0);
    ASSERT_NE(tunerOutput, nullptr);
    ASSERT_EQ(Bda().ConnectDirect(graph_, tunerOutput, sinkInput), hr::kOk);
    Bda().Release(tunerOutput);
    Bda().Release(sinkInput);
    ASSERT_EQ(Bda().QueryInterface(graph_, G(IID_IMediaControl), &control_), hr::kOk);
  }

  FakeBdaDevices devices_;
  Ref graph_ = nullptr;
  Ref provider_ = nullptr;
  Ref sink_ = nullptr;
  Ref tuner_ = nullptr;
  Ref control_ = nullptr;
};

TEST_F(Win32BdaPlatform, EmptyCategoryReportsSFalseAndNoEnumerator) {
  // A non-null start value, so that the null checked below proves the call cleared it.
  Ref monikers = reinterpret_cast<Ref>(1);
  EXPECT_EQ(Bda().EnumerateCategory(G(kCategoryBdaNetworkTuner), &monikers), hr::kFalse);
  EXPECT_EQ(monikers, nullptr);
}

TEST_F(Win32BdaPlatform, FriendlyNamesComeNarrowAndCutWhole) {
  // The first special character exists in code page 1252 and becomes the single byte E9; the
  // second does not and turns into a question mark.
  devices_.AddTuner(L"Brandoria DVB-S \x00e9 \x4e2d Tuner");
  char name[200];
  ASSERT_EQ(FindTuner(name, sizeof(name)), hr::kOk);
  EXPECT_STREQ(name, "Brandoria DVB-S \xe9 ? Tuner");  // code page 1252 under wine's default
  // Room for five characters and the terminator, so the name is cut to "Brand" and the read still
  // succeeds.
  char shortName[6];
  Ref monikers = nullptr;
  ASSERT_EQ(Bda().EnumerateCategory(G(kCategoryBdaNetworkTuner), &monikers), hr::kOk);
  Ref moniker = nullptr, bag = nullptr;
  ASSERT_EQ(Bda().NextMoniker(monikers, &moniker), hr::kOk);
  ASSERT_EQ(Bda().BindPropertyBag(moniker, &bag), hr::kOk);
  EXPECT_EQ(Bda().ReadFriendlyName(bag, shortName, sizeof(shortName)), hr::kOk);
  EXPECT_STREQ(shortName, "Brand");
  Ref next = reinterpret_cast<Ref>(1);
  // The only device has been taken already, so the enumerator reports its end with hr::kFalse and
  // must overwrite the non-null start value with null.
  EXPECT_EQ(Bda().NextMoniker(monikers, &next), hr::kFalse);
  EXPECT_EQ(next, nullptr);
  for (Ref r : {bag, moniker, monikers})
    if (r != nullptr) Bda().Release(r);
}

TEST_F(Win32BdaPlatform, GraphRunsStopsAndNamesItsFiltersAndPins) {
  devices_.AddTuner(L"Brandoria DVB-T Tuner", 0, kFakeCofdm);
  ASSERT_NO_FATAL_FAILURE(BuildGraph());
  // filters in the graph, by the names they were added under
  Ref filters = nullptr;
  ASSERT_EQ(Bda().EnumerateFilters(graph_, &filters), hr::kOk);
  int count = 0;
  // Each filter is released as soon as it is counted; the loop ends at the first answer other than
  // kOk.
  for (Ref filter = nullptr; Bda().NextFilter(filters, &filter) == hr::kOk; ++count)
    Bda().Release(filter);
  EXPECT_EQ(count, 3);
  Bda().Release(filters);
  Ref tunerInput = FindPin(tuner_, PinDirection::Input, 0);
  // "Input0" and its terminator take 7 of the 8 bytes, so the name is not cut.
  char pinName[8];
  Ref owner = nullptr;
  ASSERT_EQ(Bda().QueryPinInfo(tunerInput, &owner, pinName, sizeof(pinName)), hr::kOk);
  EXPECT_STREQ(pinName, "Input0");
  EXPECT_EQ(owner, tuner_);
  Bda().Release(owner);
  Bda().Release(tunerInput);

  // Starts as a state that none of the checks expects, so the first read has to write it.
  FilterState state = FilterState::Paused;
  EXPECT_EQ(Bda().GetState(control_, 50, &state), hr::kOk);
  EXPECT_EQ(state, FilterState::Stopped);
  EXPECT_EQ(Bda().Run(control_), hr::kOk);
  EXPECT_EQ(Bda().GetState(control_, 50, &state), hr::kOk);
  EXPECT_EQ(state, FilterState::Running);
  EXPECT_EQ(Bda().Stop(control_), hr::kOk);
  EXPECT_EQ(Bda().GetState(control_, 50, &state), hr::kOk);
  EXPECT_EQ(state, FilterState::Stopped);

  // Removing every filter empties the graph.
  for (Ref f : {provider_, tuner_, sink_}) EXPECT_EQ(Bda().RemoveFilter(graph_, f), hr::kOk);
  // A fresh enumerator, made after the removals; the earlier one was released. The filters
  // themselves live on through the fixture's references.
  ASSERT_EQ(Bda().EnumerateFilters(graph_, &filters), hr::kOk);
  Ref none = nullptr;
  EXPECT_EQ(Bda().NextFilter(filters, &none), hr::kFalse);
  Bda().Release(filters);
}

// Wine's graph does not pass a filter's failed Run on to IMediaControl::Run:
// it answers S_OK, and GetState then reports VFW_S_STATE_INTERMEDIATE.
TEST_F(Win32BdaPlatform, TunerThatRefusesToRunShowsOnlyInTheGraphState) {
  devices_.AddTuner(L"Brandoria DVB-S Tuner", kFakeRefuseRun);
  ASSERT_NO_FATAL_FAILURE(BuildGraph());
  EXPECT_EQ(Bda().Run(control_), hr::kOk);
  EXPECT_NE(FakeBda::Get().Log().find("Tuner.Run refused"), std::string::npos);
  FilterState state = FilterState::Stopped;
  // The top bit is clear, so this counts as success: a caller that tests only for failure would
  // miss that the tuner is not running. The state value itself is not checked here.
  EXPECT_EQ(static_cast<uint32_t>(Bda().GetState(control_, 50, &state)), 0x00040237u);
  EXPECT_EQ(Bda().Stop(control_), hr::kOk);
}

// A filter that refuses to pause fails IMediaControl::Run, but wine's graph
// has paused every other filter by then and, counting itself stopped, leaves
// them paused on Stop. A paused filter's pins will not disconnect, so the
// graph removes no filter until each is stopped by itself.
TEST_F(Win32BdaPlatform, TunerThatRefusesToPauseLeavesTheOthersPausedUntilStoppedOneByOne) {
  devices_.AddTuner(L"Brandoria DVB-S Tuner", kFakeRefusePause);
  ASSERT_NO_FATAL_FAILURE(BuildGraph());
  EXPECT_EQ(Bda().Run(control_), hr::kFail);
  EXPECT_EQ(Bda().Stop(control_), hr::kOk);
  // The state read reports a transition; the state passed in stays as it was.
  FilterState state = FilterState::Stopped;
  EXPECT_EQ(static_cast<uint32_t>(Bda().GetState(control_, 50, &state)), 0x00040237u);
  EXPECT_EQ(state, FilterState::Stopped);
  // VFW_E_NOT_STOPPED, the graph's answer when a filter to be removed is not stopped.
  constexpr HResult kNotStopped = static_cast<HResult>(0x80040224u);
  for (Ref f : {provider_, tuner_, sink_}) EXPECT_EQ(Bda().RemoveFilter(graph_, f), kNotStopped);
  // All three are stopped in a pass of their own before the first removal, since taking one filter
  // out also disconnects the pins of its neighbours.
  for (Ref f : {provider_, tuner_, sink_}) EXPECT_EQ(Bda().StopGraphFilter(f), hr::kOk);
  for (Ref f : {provider_, tuner_, sink_}) EXPECT_EQ(Bda().RemoveFilter(graph_, f), hr::kOk);
}

TEST_F(Win32BdaPlatform, TopologyAndControlNodesAnswerTheBdaCalls) {
  devices_.AddTuner(L"Brandoria DVB-S Tuner");
  ASSERT_NO_FATAL_FAILURE(BuildGraph());
  Ref topology = nullptr;
  ASSERT_EQ(Bda().QueryInterface(tuner_, G(kIidBdaTopology), &topology), hr::kOk);
  NodeDescriptor nodes[20] = {};
  uint32_t count = 0;
  ASSERT_EQ(Bda().GetNodeDescriptors(topology, nodes, 20, &count), hr::kOk);
  ASSERT_EQ(count, 2u);
  // Compared as 16 raw bytes, because the descriptor holds the platform's Guid and the constant is
  // a Windows GUID.
  EXPECT_EQ(std::memcmp(&nodes[0].function, &kNodeBdaRfTuner, 16), 0);
  EXPECT_EQ(std::memcmp(&nodes[1].function, &kNodeBdaQpskDemodulator, 16), 0);

  Ref rfNode = nullptr, demodNode = nullptr;
  // The arguments after the topology are the input pin, the output pin and the node: node 0 is the
  // RF tuner and node 1 the demodulator, in the order of the descriptors above.
  ASSERT_EQ(Bda().GetControlNode(topology, 0, 1, 0, &rfNode), hr::kOk);
  ASSERT_EQ(Bda().GetControlNode(topology, 0, 1, 1, &demodNode), hr::kOk);
  Ref frequency = nullptr, lnb = nullptr, control = nullptr, statistics = nullptr, demod = nullptr;
  ASSERT_EQ(Bda().QueryInterface(rfNode, G(IID_IBDA_FrequencyFilter), &frequency), hr::kOk);
  ASSERT_EQ(Bda().QueryInterface(rfNode, G(IID_IBDA_LNBInfo), &lnb), hr::kOk);
  ASSERT_EQ(Bda().QueryInterface(rfNode, G(IID_IBDA_DeviceControl), &control), hr::kOk);
  ASSERT_EQ(Bda().QueryInterface(rfNode, G(IID_IBDA_SignalStatistics), &statistics), hr::kOk);
  ASSERT_EQ(Bda().QueryInterface(demodNode, G(IID_IBDA_DigitalDemodulator), &demod), hr::kOk);
  // Drops the calls logged while the graph was being built and clears the lock, so the log
  // compared at the end starts with the first put below.
  FakeBda::Get().Reset();

  EXPECT_EQ(Bda().PutFrequencyFilter(frequency, FrequencyFilterProperty::Frequency, 11778000),
            hr::kOk);
  EXPECT_EQ(Bda().PutFrequencyFilter(frequency, FrequencyFilterProperty::Polarity, 2), hr::kOk);
  EXPECT_EQ(Bda().PutLnbInfo(lnb, LnbProperty::HighBandOscillator, 10600000), hr::kOk);
  EXPECT_EQ(Bda().PutDemodulator(demod, DemodulatorProperty::SymbolRate, 27500), hr::kOk);
  EXPECT_EQ(Bda().PutDemodulator(demod, DemodulatorProperty::ModulationType, 20), hr::kOk);
  // Starts at -1, so the 0 read before the commit is known to come from the tuner.
  int32_t locked = -1;
  EXPECT_EQ(Bda().GetSignalStatistic(statistics, SignalStatistic::Locked, &locked), hr::kOk);
  EXPECT_EQ(locked, 0);
  EXPECT_EQ(Bda().CheckChanges(control), hr::kOk);
  // The commit is what makes the fake report a lock: the same query answers 0 before it and
  // nonzero after it.
  EXPECT_EQ(Bda().CommitChanges(control), hr::kOk);
  int32_t strength = 0, quality = 0;
  EXPECT_EQ(Bda().GetSignalStatistic(statistics, SignalStatistic::Locked, &locked), hr::kOk);
  EXPECT_EQ(Bda().GetSignalStatistic(statistics, SignalStatistic::Strength, &strength), hr::kOk);
  EXPECT_EQ(Bda().GetSignalStatistic(statistics, SignalStatistic::Quality, &quality), hr::kOk);
  EXPECT_NE(locked, 0);
  EXPECT_EQ(strength, 80);
  EXPECT_EQ(quality, 70);
  // Compares the whole log, so a missing, extra or reordered call fails as well as a wrong value.
  EXPECT_EQ(FakeBda::Get().Log(),
            "FrequencyFilter.put_Frequency 11778000\n"
            "FrequencyFilter.put_Polarity 2\n"
            "LNBInfo.put_LocalOscilatorFrequencyHighBand 10600000\n"
            "DigitalDemodulator.put_SymbolRate 27500\n"
            "DigitalDemodulator.put_ModulationType 20\n"
            "SignalStatistics.get_SignalLocked\n"
            "DeviceControl.CheckChanges\n"
            "DeviceControl.CommitChanges\n"
            "SignalStatistics.get_SignalLocked\n"
            "SignalStatistics.get_SignalStrength\n"
            "SignalStatistics.get_SignalQuality\n");
  for (Ref r : {frequency, lnb, control, statistics, demod, rfNode, demodNode, topology})
    Bda().Release(r);
}

TEST_F(Win32BdaPlatform, PropertySetCarriesTheTunnelRecordToThePin) {
  devices_.AddTuner(L"Brandoria DVB-S Tuner");
  ASSERT_NO_FATAL_FAILURE(BuildGraph());
  // The property set is asked for on the tuner's input pin, not on the filter.
  Ref pin = FindPin(tuner_, PinDirection::Input, 0);
  Ref properties = nullptr;
  ASSERT_EQ(Bda().QueryInterface(pin, G(IID_IKsPropertySet), &properties), hr::kOk);
  const uint8_t input[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  uint8_t record[40] = {0x82, 0x00, 0x5E, 0x25, 0x17, 0x20, 0x03, 0x4B, 0x90, 0xF8,
                        0x85, 0x6A, 0x62, 0xCB, 0x3D, 0x67, 0xA0, 0x01, 0x00, 0xAA};
  // The record carries the input buffer's address in four bytes, so this test needs a build with
  // 32-bit pointers.
  uint32_t address = reinterpret_cast<uint32_t>(input);
  std::memcpy(record + 20, &address, 4);
  // The address fills bytes 20 to 23 and the input length starts at byte 24; the bytes not set
  // here stay zero.
  record[24] = 4;
  const uint8_t instance[24] = {};
  const Guid tunnelSet = {
      0xE5644CC4, 0x17A1, 0x4EED, {0xBD, 0x90, 0x74, 0xFD, 0xA1, 0xD6, 0x54, 0x23}};
  FakeBda::Get().Reset();
  EXPECT_EQ(Bda().SetProperty(properties, tunnelSet, 0, instance, 24, record, 40), hr::kOk);
  auto records = FakeBda::Get().TunnelRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].recordSize, 40u);
  EXPECT_EQ(records[0].instanceSize, 24u);
  EXPECT_EQ(std::memcmp(records[0].record, record, 40), 0);
  ASSERT_EQ(records[0].inputSize, 4u);
  // The fake follows the address in the record and keeps the bytes it finds there, so input has to
  // stay alive throughout the SetProperty call.
  EXPECT_EQ(std::memcmp(records[0].input, input, 4), 0);
  Bda().Release(properties);
  Bda().Release(pin);
}

TEST_F(Win32BdaPlatform, GraphRegistersInTheRunningObjectTable) {
  ASSERT_EQ(Bda().CreateFilterGraph(&graph_), hr::kOk);
  Ref table = nullptr;
  ASSERT_EQ(Bda().GetRunningObjectTable(&table), hr::kOk);
  uint32_t cookie = 0;
  // Best effort: wine's first use of the table after the prefix is made may
  // fail with 0x800706BA; a registration that succeeds must be revocable.
  HResult result =
      Bda().RegisterRunningObject(table, graph_, "FilterGraph 00000000 pid 00000000", &cookie);
  // The cookie is valid only after a successful registration, so the revocation is tried only
  // then.
  if (Succeeded(result))
    EXPECT_EQ(Bda().RevokeRunningObject(table, cookie), hr::kOk);
  else
    EXPECT_EQ(static_cast<uint32_t>(result), 0x800706BAu);
  Bda().Release(table);
}

// A running-object table that only records what it is asked to register.
class RecordingObjectTable : public IRunningObjectTable {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IRunningObjectTable))
      return E_NOINTERFACE;
    *out = static_cast<IRunningObjectTable*>(this);
    AddRef();
    return S_OK;
  }
  // Plain counting without deletion: the object lives on the test's stack, and the count is there
  // to be read afterwards.
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  STDMETHODIMP_(ULONG) Release() override { return --references; }
  STDMETHODIMP Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) override {
    registeredFlags = flags;
    registeredObject = object;
    LPOLESTR displayName = nullptr;
    IBindCtx* context = nullptr;
    if (SUCCEEDED(CreateBindCtx(0, &context))) {
      // The display name is the readable form of the moniker. COM allocates it for the caller, so
      // it is copied into itemName and then freed.
      if (SUCCEEDED(name->GetDisplayName(context, nullptr, &displayName))) {
        itemName = displayName;
        CoTaskMemFree(displayName);
      }
      context->Release();
    }
    *cookie = 0x51;
    return S_OK;
  }
  // Accepts only the cookie that Register hands out.
  STDMETHODIMP Revoke(DWORD cookie) override { return cookie == 0x51 ? S_OK : E_INVALIDARG; }
  STDMETHODIMP IsRunning(IMoniker*) override { return S_FALSE; }
  STDMETHODIMP GetObject(IMoniker*, IUnknown** object) override {
    *object = nullptr;
    return MK_E_UNAVAILABLE;
  }
  STDMETHODIMP NoteChangeTime(DWORD, FILETIME*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTimeOfLastChange(IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumRunning(IEnumMoniker** monikers) override {
    *monikers = nullptr;
    return E_NOTIMPL;
  }

  // Begins at 1 for the test's own hold on the object.
  ULONG references = 1;
  DWORD registeredFlags = 0;
  // Kept without a reference, only to show that an object was passed.
  IUnknown* registeredObject = nullptr;
  std::wstring itemName;
};

// The graph goes into the table as a strong registration that keeps it
// alive, under the item moniker "!" + its name.
TEST_F(Win32BdaPlatform, TheRunningObjectRegistrationKeepsTheGraphAlive) {
  ASSERT_EQ(Bda().CreateFilterGraph(&graph_), hr::kOk);
  RecordingObjectTable table;
  uint32_t cookie = 0;
  // Cast to the interface first, so that the opaque Ref holds an IRunningObjectTable pointer and
  // not merely the address of the recording object.
  ASSERT_EQ(
      Bda().RegisterRunningObject(reinterpret_cast<Ref>(static_cast<IRunningObjectTable*>(&table)),
                                  graph_, "FilterGraph 0000abcd pid 00000012", &cookie),
      hr::kOk);
  EXPECT_EQ(cookie, 0x51u);
  EXPECT_EQ(table.registeredFlags, static_cast<DWORD>(ROTFLAGS_REGISTRATIONKEEPSALIVE));
  EXPECT_NE(table.registeredObject, nullptr);
  EXPECT_EQ(table.itemName, L"!FilterGraph 0000abcd pid 00000012");
  // Back at the starting count: any reference taken on the table during the registration has been
  // given back.
  EXPECT_EQ(table.references, 1u);
}

DWORD WINAPI SecondComEntry(void* result) {
  Bda().InitializeComThread();
  // Joining the multithreaded apartment again only counts; an
  // apartment-threaded start would answer RPC_E_CHANGED_MODE.
  const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  *static_cast<HRESULT*>(result) = again;
  // Each successful CoInitializeEx, S_FALSE included, needs a CoUninitialize of its own; the one
  // after this pairs with InitializeComThread.
  if (SUCCEEDED(again)) CoUninitialize();
  CoUninitialize();
  return 0;
}

TEST_F(Win32BdaPlatform, ComIsEnteredInTheMultithreadedApartment) {
  HRESULT again = E_FAIL;
  // A new thread has not entered COM yet, so the result depends on InitializeComThread alone and
  // not on what this thread did earlier.
  HANDLE thread = CreateThread(nullptr, 0, &SecondComEntry, &again, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread writes into a variable on this stack, so it must have finished before the value is
  // read.
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  // S_FALSE says that the thread had already entered COM in this same mode; S_OK would mean that
  // InitializeComThread had not entered it at all.
  EXPECT_EQ(again, S_FALSE);
}

}  // namespace
}  // namespace kvdise::platform::win32

/*
 * Answers the platform's COM, filter graph and BDA calls with simulated objects, so code written
 * for real tuners can run against scripted ones. A call turns its opaque Ref back into an object,
 * checks the object's kind or the interfaces it offers, and passes the work to the graph, pin or
 * tuner behind it. Objects go out through Hand, which adds the reference the caller must later
 * give back with Release. Calls that hand out an object set the caller's pointer to null before
 * they look at scripted failures, so a failed call leaves nothing to release. Tests add tuners and
 * receiver components first, then read the reference and misuse counts afterwards.
 */
#include "sim/bda/sim_bda_world.h"

#include <cstring>
#include <map>
#include <sstream>

#include "bda/bda_ids.h"

namespace kvdise::sim {

using namespace platform::hr;
using platform::HResult;
using platform::Ref;
using Interface = SimControlCall::Interface;

namespace {

// The cast is checked at run time, so a Ref to an object of another kind gives null rather than a
// wrong pointer. Callers turn that null into an error result.
template <typename T>
T* As(Ref ref) {
  return dynamic_cast<T*>(FromRef(ref));
}

// Copies as much of the name as fits and always ends it with a zero. With capacity 4, "Tuner"
// becomes "Tun" plus the zero at out[3], and the result is still kOk, so a shortened name is not
// reported.
HResult CopyName(const std::string& name, char* out, uint32_t capacity) {
  if (out == nullptr || capacity == 0) return kPointer;
  // The subtraction relies on the zero check above: with an unsigned capacity of 0 it would wrap
  // around to a huge limit.
  const size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
  std::memcpy(out, name.data(), n);
  out[n] = 0;
  return kOk;
}

}  // namespace

// The running object table is made once and shared. GetRunningObjectTable hands out this same
// object on each call, so registrations made through one Ref can be revoked through another.
SimBdaWorld::SimBdaWorld(SimClock& clock) : clock_(clock) {
  table_ = Make<SimRunningObjectTable>();
}

// ForceStop is needed here because a plain Stop may be ignored while a tuner's ignoreStops is set,
// and the thread would then outlive the world.
SimBdaWorld::~SimBdaWorld() {
  // Streaming threads end before the objects they deliver through go.
  for (SimBdaTuner* tuner : tuners_) tuner->ForceStop();
}

// The tuner goes into tuners_ for the shutdown in the destructor, while its device goes into
// devices_ for lookup by name and into categories_ for enumeration. The returned reference does
// not pass through Hand, so the caller owes no Release for it.
SimBdaTuner& SimBdaWorld::AddTuner(const std::string& friendlyName, SimDemodulator demodulator) {
  auto* tuner = Make<SimBdaTuner>(*this, demodulator);
  tuners_.push_back(tuner);
  auto* device = Make<SimBdaDevice>(friendlyName, tuner);
  devices_.push_back(device);
  // Enumeration walks categories_ from the front, so devices of one category are found in the
  // order they were added.
  categories_.emplace_back(bda::kCategoryNetworkTuner, device);
  return *tuner;
}

// Builds a plain filter with one input and one output pin and lists it under the receiver
// category. Unlike a tuner it is not put in tuners_, as it has no streaming thread to end.
SimReceiverComponent& SimBdaWorld::AddReceiverComponent(const std::string& friendlyName) {
  auto* component = Make<SimReceiverComponent>();
  component->offers.insert(bda::kIidBaseFilter);
  component->pins.push_back(Make<SimPin>(*component, "Input", platform::PinDirection::Input, 0));
  component->pins.push_back(Make<SimPin>(*component, "Output", platform::PinDirection::Output, 1));
  auto* device = Make<SimBdaDevice>(friendlyName, component);
  devices_.push_back(device);
  categories_.emplace_back(bda::kCategoryReceiverComponent, device);
  return *component;
}

// Names need not be unique: with duplicates, the device added first is returned. An unknown name
// gives null.
SimBdaDevice* SimBdaWorld::device(const std::string& friendlyName) {
  for (SimBdaDevice* device : devices_) {
    if (device->friendlyName == friendlyName) return device;
  }
  return nullptr;
}

// Zero after the code under test has cleaned up means that no object still holds a counted
// reference.
int SimBdaWorld::OutstandingReferences() const {
  int total = 0;
  for (const auto& object : objects_) total += object->references();
  return total;
}

// Adds up counts by kind, so two control nodes holding 1 and 2 references give the line "control
// node: 3". Kinds come out in alphabetical order, and the report is empty when nothing is held.
std::string SimBdaWorld::OutstandingReport() const {
  std::map<std::string, int> byKind;
  for (const auto& object : objects_) {
    if (object->references() != 0) byKind[object->kind()] += object->references();
  }
  std::ostringstream report;
  for (const auto& [kind, count] : byKind) report << kind << ": " << count << "\n";
  return report.str();
}

int SimBdaWorld::OverReleases() const {
  int total = 0;
  for (const auto& object : objects_) total += object->over_releases();
  return total;
}

// The reference is added before the Ref leaves, following the COM rule that an out pointer arrives
// already counted. Returning AsRef directly instead would make the caller's Release one too many.
Ref SimBdaWorld::Hand(SimBdaObject* object) {
  object->AddRef();
  return AsRef(object);
}

// ---- Objects

uint32_t SimBdaWorld::AddRef(Ref object) {
  return object != nullptr ? FromRef(object)->AddRef() : 0;
}

uint32_t SimBdaWorld::Release(Ref object) {
  return object != nullptr ? FromRef(object)->Release() : 0;
}

// Decides whether the object offers the interface, then hands out the same object again. An
// interface Ref is therefore equal to the object's own Ref and shares its reference count.
HResult SimBdaWorld::QueryInterface(Ref object, const platform::Guid& iid, Ref* out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  if (object == nullptr) return kPointer;
  SimBdaObject* target = FromRef(object);
  bool offered = target->offers.count(iid) != 0;
  // For pins the offers set is overruled: only an input pin owned by a tuner has the property set,
  // and only while tunnelOffered is true.
  if (auto* pin = dynamic_cast<SimPin*>(target)) {
    auto* tuner = dynamic_cast<SimBdaTuner*>(&pin->owner);
    offered = bda::SameGuid(iid, bda::kIidKsPropertySet) && tuner != nullptr &&
              tuner->tunnelOffered && pin->direction == platform::PinDirection::Input;
  }
  // A graph offers media control and nothing else. Any nonzero mediaControlResult withdraws it,
  // and the caller then gets kNoInterface.
  if (auto* graph = dynamic_cast<SimFilterGraph*>(target)) {
    offered = bda::SameGuid(iid, bda::kIidMediaControl) && mediaControlResult == 0;
    (void)graph;
  }
  if (!offered) return kNoInterface;
  *out = Hand(target);
  return kOk;
}

// ---- Process and COM

HResult SimBdaWorld::InitializeComThread() {
  ++comInits_;
  return kOk;
}

// ---- Graph objects

HResult SimBdaWorld::GetRunningObjectTable(Ref* table) {
  *table = nullptr;
  if (runningObjectTableResult != 0) return runningObjectTableResult;
  *table = Hand(table_);
  return kOk;
}

HResult SimBdaWorld::CreateFilterGraph(Ref* graph) {
  *graph = nullptr;
  if (createGraphResult != 0) return createGraphResult;
  auto* created = Make<SimFilterGraph>();
  graphs_.push_back(created);
  *graph = Hand(created);
  return kOk;
}

HResult SimBdaWorld::CreateCaptureGraphBuilder(Ref graph, Ref* builder) {
  *builder = nullptr;
  if (createCaptureBuilderResult != 0) return createCaptureBuilderResult;
  // The graph is checked before the builder is made, so a wrong Ref creates no object.
  if (As<SimFilterGraph>(graph) == nullptr) return kPointer;
  auto* created = Make<SimCaptureBuilder>();
  // No reference is added to the graph here, so making a builder does not change the graph's
  // count.
  created->graph = FromRef(graph);
  *builder = Hand(created);
  return kOk;
}

HResult SimBdaWorld::RegisterRunningObject(Ref table, Ref object, const char* itemName,
                                           uint32_t* cookie) {
  auto* rot = As<SimRunningObjectTable>(table);
  if (rot == nullptr || object == nullptr || cookie == nullptr) return kPointer;
  if (registerResult != 0) return registerResult;
  // Revoking removes the entry but not this name, so tests can still see what was registered after
  // cleanup. A scripted failure returns earlier and leaves no name.
  rot->registered_names.push_back(itemName);
  *cookie = rot->nextCookie++;
  // The entry records the object without adding a reference, so a registration does not show up in
  // OutstandingReferences.
  rot->entries.push_back({*cookie, itemName, FromRef(object)});
  return kOk;
}

// A cookie that was never given out, or was already revoked, gives kInvalidArgument.
HResult SimBdaWorld::RevokeRunningObject(Ref table, uint32_t cookie) {
  auto* rot = As<SimRunningObjectTable>(table);
  if (rot == nullptr) return kPointer;
  for (auto it = rot->entries.begin(); it != rot->entries.end(); ++it) {
    if (it->cookie == cookie) {
      // Erasing invalidates the iterator, so the loop must be left at once.
      rot->entries.erase(it);
      return kOk;
    }
  }
  return kInvalidArgument;
}

// ---- Device categories

HResult SimBdaWorld::EnumerateCategory(const platform::Guid& category, Ref* monikers) {
  *monikers = nullptr;
  if (deviceEnumeratorResult != 0) return deviceEnumeratorResult;
  // The members are collected at the time of the call, so a device added later appears only in a
  // new enumeration.
  std::vector<SimBdaDevice*> members;
  for (const auto& [key, device] : categories_) {
    if (bda::SameGuid(key, category)) members.push_back(device);
  }
  // An empty category is not an error: as with the platform's device enumerator, the result is
  // kFalse and the pointer stays null. Callers that test only for failure codes must also check
  // the pointer.
  if (members.empty()) return kFalse;
  *monikers = Hand(Make<SimEnumeration<SimBdaDevice>>("moniker enumeration", members));
  return kOk;
}

HResult SimBdaWorld::NextMoniker(Ref monikers, Ref* moniker) {
  *moniker = nullptr;
  auto* list = As<SimEnumeration<SimBdaDevice>>(monikers);
  if (list == nullptr) return kPointer;
  // The position lives in the enumeration object, so separate enumerations advance independently.
  // At the end each further call gives kFalse and a null moniker.
  if (list->next >= list->items.size()) return kFalse;
  *moniker = Hand(list->items[list->next++]);
  return kOk;
}

HResult SimBdaWorld::BindPropertyBag(Ref moniker, Ref* bag) {
  *bag = nullptr;
  auto* device = As<SimBdaDevice>(moniker);
  if (device == nullptr) return kPointer;
  if (device->bagError != 0) return device->bagError;
  *bag = Hand(Make<SimPropertyBag>(*device));
  return kOk;
}

HResult SimBdaWorld::ReadFriendlyName(Ref bag, char* name, uint32_t capacity) {
  auto* propertyBag = As<SimPropertyBag>(bag);
  if (propertyBag == nullptr) return kPointer;
  if (propertyBag->device.failNameRead) return static_cast<HResult>(0x80070002u);
  return CopyName(propertyBag->device.friendlyName, name, capacity);
}

HResult SimBdaWorld::BindFilter(Ref moniker, Ref* filter) {
  *filter = nullptr;
  auto* device = As<SimBdaDevice>(moniker);
  if (device == nullptr) return kPointer;
  // A device can be listed and have a readable name yet have no filter to bind.
  if (device->filter == nullptr) return kFail;
  *filter = Hand(device->filter);
  return kOk;
}

// ---- The library's own filters

HResult SimBdaWorld::CreateStreamSink(const platform::SampleReceiver& receiver, Ref* filter) {
  *filter = nullptr;
  if (createSinkResult != 0) {
    // The receiver's context is given up by the caller with this call. When no sink is made to
    // take it over, it has to be released here or it would leak.
    if (receiver.release != nullptr) receiver.release(receiver.context);
    return createSinkResult;
  }
  auto* sink = Make<SimStreamSink>(receiver);
  sink->offers.insert(bda::kIidBaseFilter);
  sink->pins.push_back(Make<SimPin>(*sink, "Input", platform::PinDirection::Input, 0));
  sinks_.push_back(sink);
  *filter = Hand(sink);
  return kOk;
}

HResult SimBdaWorld::CreateNetworkProvider(platform::TopologyStep step, Ref* filter) {
  *filter = nullptr;
  if (createNetworkProviderResult != 0) return createNetworkProviderResult;
  auto* provider = Make<SimNetworkProvider>(step);
  provider->offers.insert(bda::kIidBaseFilter);
  provider->pins.push_back(
      Make<SimPin>(*provider, "Antenna Output", platform::PinDirection::Output, 0));
  *filter = Hand(provider);
  return kOk;
}

// ---- Graph contents

HResult SimBdaWorld::AddFilter(Ref graph, Ref filter, const char* name) {
  // Counted before the graph is checked, so a null filter is noticed even when the graph Ref is
  // wrong too. The call still goes on, and the graph's Add decides the result.
  if (filter == nullptr) ++nullObjectCalls_;
  auto* target = As<SimFilterGraph>(graph);
  if (target == nullptr) return kPointer;
  return target->Add(As<SimFilter>(filter), name);
}

HResult SimBdaWorld::RemoveFilter(Ref graph, Ref filter) {
  auto* target = As<SimFilterGraph>(graph);
  auto* member = As<SimFilter>(filter);
  if (target == nullptr || member == nullptr) return kPointer;
  return target->Remove(member);
}

HResult SimBdaWorld::StopGraphFilter(Ref filter) {
  auto* member = As<SimFilter>(filter);
  if (member == nullptr) return kPointer;
  // What Stop returns is dropped: the caller sees kOk even when a tuner with ignoreStops set goes
  // on streaming.
  member->Stop();
  return kOk;
}

HResult SimBdaWorld::EnumerateFilters(Ref graph, Ref* filters) {
  *filters = nullptr;
  auto* target = As<SimFilterGraph>(graph);
  if (target == nullptr) return kPointer;
  auto* list = Make<SimEnumeration<SimFilter>>("filter enumeration", target->Filters());
  // ResetFilters reads the filters again through this pointer, so it must be set before the
  // enumeration is handed out.
  list->source = target;
  *filters = Hand(list);
  return kOk;
}

HResult SimBdaWorld::NextFilter(Ref filters, Ref* filter) {
  *filter = nullptr;
  auto* list = As<SimEnumeration<SimFilter>>(filters);
  if (list == nullptr) return kPointer;
  if (list->next >= list->items.size()) return kFalse;
  *filter = Hand(list->items[list->next++]);
  return kOk;
}

HResult SimBdaWorld::ResetFilters(Ref filters) {
  auto* list = As<SimEnumeration<SimFilter>>(filters);
  if (list == nullptr) return kPointer;
  // Reset brings the enumeration back in step with the graph's filters.
  list->items = static_cast<SimFilterGraph*>(list->source)->Filters();
  // Resets 1 to 1000 keep the fresh list. From reset 1001 on the list is emptied after its refill,
  // so the next NextFilter gives kFalse and the caller's loop can end. Each such reset adds to
  // runawayWalks_.
  if (++list->resets > 1000) {  // a walk that would never end
    ++runawayWalks_;
    list->items.clear();
  }
  list->next = 0;
  return kOk;
}

HResult SimBdaWorld::ConnectDirect(Ref graph, Ref outputPin, Ref inputPin) {
  auto* target = As<SimFilterGraph>(graph);
  if (target == nullptr) return kPointer;
  return target->Connect(As<SimPin>(outputPin), As<SimPin>(inputPin));
}

// On the platform this call may insert other filters between the pins. Here it joins the two pins
// directly or fails.
HResult SimBdaWorld::Connect(Ref graph, Ref outputPin, Ref inputPin) {
  return ConnectDirect(graph, outputPin, inputPin);
}

// ---- Pins

HResult SimBdaWorld::EnumeratePins(Ref filter, Ref* pins) {
  *pins = nullptr;
  auto* owner = As<SimFilter>(filter);
  if (owner == nullptr) return kPointer;
  if (owner->failPinEnumeration) return kFail;
  *pins = Hand(Make<SimEnumeration<SimPin>>("pin enumeration", owner->pins));
  return kOk;
}

HResult SimBdaWorld::NextPin(Ref pins, Ref* pin) {
  *pin = nullptr;
  auto* list = As<SimEnumeration<SimPin>>(pins);
  if (list == nullptr) return kPointer;
  if (list->next >= list->items.size()) return kFalse;
  *pin = Hand(list->items[list->next++]);
  return kOk;
}

// Only rewinds. Unlike ResetFilters, it does not read the owner's pins again, so code that has
// just created a pin should enumerate anew.
HResult SimBdaWorld::ResetPins(Ref pins) {
  auto* list = As<SimEnumeration<SimPin>>(pins);
  if (list == nullptr) return kPointer;
  list->next = 0;
  return kOk;
}

HResult SimBdaWorld::QueryPinDirection(Ref pin, platform::PinDirection* direction) {
  auto* target = As<SimPin>(pin);
  if (target == nullptr) return kPointer;
  if (target->failDirection) return kFail;
  *direction = target->direction;
  return kOk;
}

// The owning filter comes back with its own reference, which the caller must release even if it
// wanted only the name.
HResult SimBdaWorld::QueryPinInfo(Ref pin, Ref* filter, char* name, uint32_t capacity) {
  *filter = nullptr;
  auto* target = As<SimPin>(pin);
  if (target == nullptr) return kPointer;
  if (target->failInfo) return kFail;
  *filter = Hand(&target->owner);
  return CopyName(target->name, name, capacity);
}

// ---- BDA topology

SimBdaTuner* SimBdaWorld::TunerOf(Ref ref, const platform::Guid& iid) {
  // Finds the tuner behind a Ref, which may be the tuner itself or one of its control nodes.
  // Because all interfaces of an object share one Ref, the offers set is checked on every call.
  // Null, an interface not offered and an object of another kind all give null, which callers
  // report as kNoInterface.
  SimBdaObject* object = FromRef(ref);
  if (object == nullptr || object->offers.count(iid) == 0) return nullptr;
  if (auto* tuner = dynamic_cast<SimBdaTuner*>(object)) return tuner;
  if (auto* node = dynamic_cast<SimControlNode*>(object)) return &node->tuner;
  return nullptr;
}

HResult SimBdaWorld::GetNodeDescriptors(Ref topology, platform::NodeDescriptor* descriptors,
                                        uint32_t capacity, uint32_t* count) {
  SimBdaTuner* tuner = TunerOf(topology, bda::kIidTopology);
  if (tuner == nullptr) return kNoInterface;
  return tuner->GetNodeDescriptors(descriptors, capacity, count);
}

HResult SimBdaWorld::GetControlNode(Ref topology, uint32_t inputPinId, uint32_t outputPinId,
                                    uint32_t nodeType, Ref* node) {
  *node = nullptr;
  SimBdaTuner* tuner = TunerOf(topology, bda::kIidTopology);
  if (tuner == nullptr) return kNoInterface;
  SimControlNode* found = nullptr;
  const HResult result = tuner->GetControlNode(inputPinId, outputPinId, nodeType, &found);
  // The tuner returns a plain pointer, so the reference is added here, and only on kOk. With any
  // other result the caller's pointer stays null.
  if (result == kOk) *node = Hand(found);
  return result;
}

HResult SimBdaWorld::GetPinTypes(Ref topology, uint32_t* types, uint32_t capacity,
                                 uint32_t* count) {
  SimBdaTuner* tuner = TunerOf(topology, bda::kIidTopology);
  if (tuner == nullptr) return kNoInterface;
  return tuner->GetPinTypes(types, capacity, count);
}

HResult SimBdaWorld::CreatePin(Ref topology, uint32_t pinType, uint32_t* pinId) {
  SimBdaTuner* tuner = TunerOf(topology, bda::kIidTopology);
  if (tuner == nullptr) return kNoInterface;
  return tuner->CreatePin(pinType, pinId);
}

HResult SimBdaWorld::CreateTopology(Ref topology, uint32_t inputPinId, uint32_t outputPinId) {
  SimBdaTuner* tuner = TunerOf(topology, bda::kIidTopology);
  if (tuner == nullptr) return kNoInterface;
  return tuner->CreateTopology(inputPinId, outputPinId);
}

// ---- Media control

HResult SimBdaWorld::Run(Ref control) {
  // The media control Ref is the graph itself, as QueryInterface hands out the same object, so it
  // casts straight back.
  auto* graph = As<SimFilterGraph>(control);
  return graph != nullptr ? graph->Run() : kPointer;
}

HResult SimBdaWorld::Stop(Ref control) {
  auto* graph = As<SimFilterGraph>(control);
  return graph != nullptr ? graph->Stop() : kPointer;
}

// The unnamed number is ignored: the graph's present state is answered at once, without waiting
// for a change to finish.
HResult SimBdaWorld::GetState(Ref control, uint32_t, platform::FilterState* state) {
  auto* graph = As<SimFilterGraph>(control);
  if (graph == nullptr || state == nullptr) return kPointer;
  *state = graph->State();
  return kOk;
}

// ---- Property set

HResult SimBdaWorld::SetProperty(Ref propertySet, const platform::Guid& set, uint32_t id,
                                 const void* instance, uint32_t instanceSize, const void* data,
                                 uint32_t dataSize) {
  auto* pin = As<SimPin>(propertySet);
  auto* tuner = pin != nullptr ? dynamic_cast<SimBdaTuner*>(&pin->owner) : nullptr;
  // tunnelOffered is read again on each call, so a test can withdraw the property set after the
  // caller has obtained it, and later calls then fail.
  if (tuner == nullptr || !tuner->tunnelOffered) return kNoInterface;
  return tuner->SetTunnelProperty(set, id, instance, instanceSize, data, dataSize);
}

// ---- BDA control interfaces

HResult SimBdaWorld::Control(Ref ref, const platform::Guid& iid, Interface iface, uint32_t property,
                             uint32_t value) {
  // A null Ref is counted as misuse before TunerOf turns it into kNoInterface, so tests can tell
  // it from an interface that is just not offered.
  if (ref == nullptr) ++nullObjectCalls_;
  SimBdaTuner* tuner = TunerOf(ref, iid);
  if (tuner == nullptr) return kNoInterface;
  // The tuner is told the interface but not the node it was reached through, so calls made on
  // different nodes end up with the same tuner in the order they were made.
  return tuner->Control(iface, property, value);
}

HResult SimBdaWorld::PutFrequencyFilter(Ref frequencyFilter,
                                        platform::FrequencyFilterProperty property,
                                        uint32_t value) {
  return Control(frequencyFilter, bda::kIidFrequencyFilter, Interface::FrequencyFilter,
                 static_cast<uint32_t>(property), value);
}

HResult SimBdaWorld::PutLnbInfo(Ref lnbInfo, platform::LnbProperty property, uint32_t value) {
  return Control(lnbInfo, bda::kIidLnbInfo, Interface::LnbInfo, static_cast<uint32_t>(property),
                 value);
}

HResult SimBdaWorld::PutDemodulator(Ref demodulator, platform::DemodulatorProperty property,
                                    uint32_t value) {
  return Control(demodulator, bda::kIidDigitalDemodulator, Interface::Demodulator,
                 static_cast<uint32_t>(property), value);
}

HResult SimBdaWorld::CheckChanges(Ref deviceControl) {
  // Check and commit carry no value of their own: the property number tells them apart, and the
  // value is 0 for both.
  return Control(deviceControl, bda::kIidDeviceControl, Interface::DeviceControl, kSimCheckChanges,
                 0);
}

HResult SimBdaWorld::CommitChanges(Ref deviceControl) {
  // The values put before only take effect for the line-up with this call: the tuner compares them
  // with its entries on a commit.
  return Control(deviceControl, bda::kIidDeviceControl, Interface::DeviceControl, kSimCommitChanges,
                 0);
}

HResult SimBdaWorld::GetSignalStatistic(Ref signalStatistics, platform::SignalStatistic statistic,
                                        int32_t* value) {
  // Statistics do not pass through Control, so a null Ref here is answered with kNoInterface but
  // not added to nullObjectCalls_.
  SimBdaTuner* tuner = TunerOf(signalStatistics, bda::kIidSignalStatistics);
  if (tuner == nullptr || value == nullptr) return kNoInterface;
  return tuner->Statistic(statistic, value);
}

}  // namespace kvdise::sim

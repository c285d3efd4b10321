// The simulated BDA world: device categories holding tuners and receiver
// components, the running-object table, filter graphs and the library's own
// two filters, answering the platform's BDA operations. Scriptable per test;
// every object counts the references the library holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/bda_platform.h"
#include "sim/bda/sim_bda_objects.h"
#include "sim/bda/sim_bda_tuner.h"
#include "sim/bda/sim_filter_graph.h"
#include "sim/sim_clock.h"

namespace kvdise::sim {

class SimBdaWorld : public platform::BdaPlatform {
 public:
  explicit SimBdaWorld(SimClock& clock);
  ~SimBdaWorld() override;

  SimClock& clock() { return clock_; }

  // ---- Scene set-up
  // A tuner in the network-tuner category.
  SimBdaTuner& AddTuner(const std::string& friendlyName,
                        SimDemodulator demodulator = SimDemodulator::Qpsk);
  SimReceiverComponent& AddReceiverComponent(const std::string& friendlyName);
  // The device (moniker) of the last tuner or component added, for its faults.
  SimBdaDevice& last_device() { return *devices_.back(); }
  SimBdaDevice* device(const std::string& friendlyName);
  // A category that the system device enumerator knows but that holds nothing
  // answers S_FALSE; so does one never given a device.

  // ---- Fault injection
  platform::HResult runningObjectTableResult = 0;
  platform::HResult createGraphResult = 0;
  platform::HResult createCaptureBuilderResult = 0;
  platform::HResult mediaControlResult = 0;  // the graph offers no IMediaControl
  platform::HResult deviceEnumeratorResult = 0;
  platform::HResult createSinkResult = 0;
  platform::HResult createNetworkProviderResult = 0;
  platform::HResult registerResult = 0;  // the running-object-table registration
  uint32_t processId = 0x00000abc;

  // ---- Inspection
  SimFilterGraph* graph() { return graphs_.empty() ? nullptr : graphs_.back(); }
  SimRunningObjectTable& running_objects() { return *table_; }
  // References the library still holds, over every object (0 after a full release).
  int OutstandingReferences() const;
  // Names of the kinds of object still referenced, one line each ("pin: 1").
  std::string OutstandingReport() const;
  int OverReleases() const;
  int com_initialisations() const { return comInits_; }
  // Control-interface calls made with no object (a crash on the platform).
  int null_object_calls() const { return nullObjectCalls_; }
  // Filter walks that restarted without end (cut off after 1000 restarts).
  int runaway_walks() const { return runawayWalks_; }
  std::vector<SimStreamSink*> sinks() const { return sinks_; }

  // Object ownership (the tuner makes its own pins and nodes through these).
  template <typename T, typename... Args>
  T* Make(Args&&... args) {
    auto object = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = object.get();
    objects_.push_back(std::move(object));
    return raw;
  }

  // ---- platform::BdaPlatform
  uint32_t AddRef(platform::Ref object) override;
  uint32_t Release(platform::Ref object) override;
  platform::HResult QueryInterface(platform::Ref object, const platform::Guid& iid,
                                   platform::Ref* out) override;
  platform::HResult InitializeComThread() override;
  uint32_t ProcessId() override { return processId; }
  platform::HResult GetRunningObjectTable(platform::Ref* table) override;
  platform::HResult CreateFilterGraph(platform::Ref* graph) override;
  platform::HResult CreateCaptureGraphBuilder(platform::Ref graph, platform::Ref* builder) override;
  platform::HResult RegisterRunningObject(platform::Ref table, platform::Ref object,
                                          const char* itemName, uint32_t* cookie) override;
  platform::HResult RevokeRunningObject(platform::Ref table, uint32_t cookie) override;
  platform::HResult EnumerateCategory(const platform::Guid& category,
                                      platform::Ref* monikers) override;
  platform::HResult NextMoniker(platform::Ref monikers, platform::Ref* moniker) override;
  platform::HResult BindPropertyBag(platform::Ref moniker, platform::Ref* bag) override;
  platform::HResult ReadFriendlyName(platform::Ref bag, char* name, uint32_t capacity) override;
  platform::HResult BindFilter(platform::Ref moniker, platform::Ref* filter) override;
  platform::HResult CreateStreamSink(const platform::SampleReceiver& receiver,
                                     platform::Ref* filter) override;
  platform::HResult CreateNetworkProvider(platform::TopologyStep step,
                                          platform::Ref* filter) override;
  platform::HResult AddFilter(platform::Ref graph, platform::Ref filter, const char* name) override;
  platform::HResult RemoveFilter(platform::Ref graph, platform::Ref filter) override;
  platform::HResult EnumerateFilters(platform::Ref graph, platform::Ref* filters) override;
  platform::HResult NextFilter(platform::Ref filters, platform::Ref* filter) override;
  platform::HResult ResetFilters(platform::Ref filters) override;
  platform::HResult ConnectDirect(platform::Ref graph, platform::Ref outputPin,
                                  platform::Ref inputPin) override;
  platform::HResult Connect(platform::Ref graph, platform::Ref outputPin,
                            platform::Ref inputPin) override;
  platform::HResult EnumeratePins(platform::Ref filter, platform::Ref* pins) override;
  platform::HResult NextPin(platform::Ref pins, platform::Ref* pin) override;
  platform::HResult ResetPins(platform::Ref pins) override;
  platform::HResult QueryPinDirection(platform::Ref pin,
                                      platform::PinDirection* direction) override;
  platform::HResult QueryPinInfo(platform::Ref pin, platform::Ref* filter, char* name,
                                 uint32_t capacity) override;
  platform::HResult GetNodeDescriptors(platform::Ref topology,
                                       platform::NodeDescriptor* descriptors, uint32_t capacity,
                                       uint32_t* count) override;
  platform::HResult GetControlNode(platform::Ref topology, uint32_t inputPinId,
                                   uint32_t outputPinId, uint32_t nodeType,
                                   platform::Ref* node) override;
  platform::HResult GetPinTypes(platform::Ref topology, uint32_t* types, uint32_t capacity,
                                uint32_t* count) override;
  platform::HResult CreatePin(platform::Ref topology, uint32_t pinType, uint32_t* pinId) override;
  platform::HResult CreateTopology(platform::Ref topology, uint32_t inputPinId,
                                   uint32_t outputPinId) override;
  platform::HResult Run(platform::Ref control) override;
  platform::HResult Stop(platform::Ref control) override;
  platform::HResult GetState(platform::Ref control, uint32_t milliseconds,
                             platform::FilterState* state) override;
  platform::HResult SetProperty(platform::Ref propertySet, const platform::Guid& set, uint32_t id,
                                const void* instance, uint32_t instanceSize, const void* data,
                                uint32_t dataSize) override;
  platform::HResult PutFrequencyFilter(platform::Ref frequencyFilter,
                                       platform::FrequencyFilterProperty property,
                                       uint32_t value) override;
  platform::HResult PutLnbInfo(platform::Ref lnbInfo, platform::LnbProperty property,
                               uint32_t value) override;
  platform::HResult PutDemodulator(platform::Ref demodulator,
                                   platform::DemodulatorProperty property, uint32_t value) override;
  platform::HResult CheckChanges(platform::Ref deviceControl) override;
  platform::HResult CommitChanges(platform::Ref deviceControl) override;
  platform::HResult GetSignalStatistic(platform::Ref signalStatistics,
                                       platform::SignalStatistic statistic,
                                       int32_t* value) override;

 private:
  platform::Ref Hand(SimBdaObject* object);                            // one counted reference out
  SimBdaTuner* TunerOf(platform::Ref ref, const platform::Guid& iid);  // tuner or its node
  platform::HResult Control(platform::Ref ref, const platform::Guid& iid,
                            SimControlCall::Interface iface, uint32_t property, uint32_t value);

  SimClock& clock_;
  std::vector<std::unique_ptr<SimBdaObject>> objects_;
  std::vector<SimBdaDevice*> devices_;
  std::vector<std::pair<platform::Guid, SimBdaDevice*>> categories_;
  std::vector<SimFilterGraph*> graphs_;
  std::vector<SimStreamSink*> sinks_;
  std::vector<SimBdaTuner*> tuners_;
  SimRunningObjectTable* table_;
  int comInits_ = 0;
  int nullObjectCalls_ = 0;
  int runawayWalks_ = 0;
};

}  // namespace kvdise::sim

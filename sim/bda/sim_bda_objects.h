// The objects of the simulated BDA world: everything the library holds a
// reference to. Each counts the references the library holds (the world
// owns the objects and outlives them), so a test can prove that a teardown
// gave back everything it took.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/bda_platform.h"

namespace kvdise::sim {

class SimBdaWorld;
class SimFilter;
class SimFilterGraph;

struct GuidLess {
  bool operator()(const platform::Guid& a, const platform::Guid& b) const;
};
using OfferedInterfaces = std::set<platform::Guid, GuidLess>;

class SimBdaObject {
 public:
  explicit SimBdaObject(std::string kind) : kind_(std::move(kind)) {}
  virtual ~SimBdaObject() = default;
  SimBdaObject(const SimBdaObject&) = delete;
  SimBdaObject& operator=(const SimBdaObject&) = delete;

  const std::string& kind() const { return kind_; }
  int references() const { return refs_.load(); }
  int over_releases() const { return overReleases_.load(); }

  // Interfaces a query answers with this same object.
  OfferedInterfaces offers;

  uint32_t AddRef() { return static_cast<uint32_t>(++refs_); }
  uint32_t Release() {
    int now = --refs_;
    if (now < 0) {  // the library gave back a reference it never had
      ++refs_;
      ++overReleases_;
      return 0;
    }
    return static_cast<uint32_t>(now);
  }

 private:
  std::string kind_;
  std::atomic<int> refs_{0};
  std::atomic<int> overReleases_{0};
};

inline platform::Ref AsRef(SimBdaObject* object) { return reinterpret_cast<platform::Ref>(object); }
inline SimBdaObject* FromRef(platform::Ref ref) { return reinterpret_cast<SimBdaObject*>(ref); }

// A filter's pin. Pins created on demand by a tuner's CreatePin join its list.
class SimPin : public SimBdaObject {
 public:
  SimPin(SimFilter& owner, std::string name, platform::PinDirection direction, uint32_t id)
      : SimBdaObject("pin"), owner(owner), name(std::move(name)), direction(direction), id(id) {}

  SimFilter& owner;
  std::string name;
  platform::PinDirection direction;
  uint32_t id;                 // the BDA pin id (tuners)
  SimPin* peer = nullptr;      // the connected pin
  bool failDirection = false;  // QueryDirection fails
  bool failInfo = false;       // QueryPinInfo fails
};

// Any filter: the tuner, a receiver component and the library's own two.
class SimFilter : public SimBdaObject {
 public:
  explicit SimFilter(std::string kind) : SimBdaObject(std::move(kind)) {}

  std::vector<SimPin*> pins;          // in enumeration order (owned by the world)
  SimFilterGraph* graph = nullptr;    // the graph it was added to
  std::string graphName;              // its name there
  platform::HResult addResult = 0;    // what AddFilter answers for it (0: accepted)
  platform::HResult pauseResult = 0;  // what it answers when the graph pauses it (0: paused)
  bool failPinEnumeration = false;

  // Graph state changes; Stop returns false when the filter keeps running.
  virtual void Run() { running = true; }
  virtual bool Stop() {
    running = false;
    leftPaused = false;
    return true;
  }
  std::atomic<bool> running{false};
  // Paused by a run that another filter refused; only its own Stop ends it.
  bool leftPaused = false;

  SimPin* PinAt(platform::PinDirection direction, uint32_t index) const;
};

// A filter of the receiver-component category: one input, one output.
class SimReceiverComponent : public SimFilter {
 public:
  SimReceiverComponent() : SimFilter("receiver component") {}
  platform::HResult connectResult = 0;  // what a connection to its input answers
};

// The library's own sink: one input pin "Input" that takes every type. It
// gives its share of the receiver's context back when it goes, with the
// world (the tuners' streaming threads have ended by then).
class SimStreamSink : public SimFilter {
 public:
  explicit SimStreamSink(const platform::SampleReceiver& receiver)
      : SimFilter("stream sink"), receiver(receiver) {}
  ~SimStreamSink() override {
    if (receiver.release != nullptr) receiver.release(receiver.context);
  }
  platform::SampleReceiver receiver;
};

// The library's own network provider: one output pin "Antenna Output" whose
// media-type check is the library's topology step.
class SimNetworkProvider : public SimFilter {
 public:
  explicit SimNetworkProvider(platform::TopologyStep step)
      : SimFilter("network provider"), step(step) {}
  platform::TopologyStep step;
};

// One device of a category (its moniker).
class SimBdaDevice : public SimBdaObject {
 public:
  SimBdaDevice(std::string friendlyName, SimFilter* filter)
      : SimBdaObject("moniker"), friendlyName(std::move(friendlyName)), filter(filter) {}

  std::string friendlyName;
  SimFilter* filter;               // what BindToObject gives; null: binding fails
  platform::HResult bagError = 0;  // BindToStorage fails with this
  bool failNameRead = false;       // the bag has no "FriendlyName"
};

class SimPropertyBag : public SimBdaObject {
 public:
  explicit SimPropertyBag(SimBdaDevice& device) : SimBdaObject("property bag"), device(device) {}
  SimBdaDevice& device;
};

// A snapshot enumeration (monikers, filters or pins).
template <typename T>
class SimEnumeration : public SimBdaObject {
 public:
  SimEnumeration(std::string kind, std::vector<T*> items)
      : SimBdaObject(std::move(kind)), items(std::move(items)) {}
  std::vector<T*> items;
  size_t next = 0;
  SimBdaObject* source = nullptr;  // the graph of a filter enumeration
  int resets = 0;
};

class SimRunningObjectTable : public SimBdaObject {
 public:
  SimRunningObjectTable() : SimBdaObject("running-object table") {}
  struct Entry {
    uint32_t cookie;
    std::string name;
    SimBdaObject* object;
  };
  std::vector<Entry> entries;                 // current registrations
  std::vector<std::string> registered_names;  // every registration ever made
  platform::HResult registerResult = 0;
  uint32_t nextCookie = 0x100;
};

class SimCaptureBuilder : public SimBdaObject {
 public:
  SimCaptureBuilder() : SimBdaObject("capture graph builder") {}
  SimBdaObject* graph = nullptr;
};

}  // namespace kvdise::sim

// A simulated BDA tuner filter: its topology (node descriptors, control
// nodes offering any subset of the five control interfaces, pin types and
// pins created on demand), the vendor property set on its input pin, the
// control calls it records, a line-up that decides when it locks, and a
// streaming thread that feeds a broadcast source into the sink downstream
// while the graph runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kvdise/kvdise_device.h"
#include "sim/bda/sim_bda_objects.h"
#include "sim/sim_broadcast_source.h"
#include "sim/sim_clock.h"

namespace kvdise::sim {

class SimBdaWorld;
class SimBdaTuner;

// The demodulator node the topology describes (8VSB and none are not
// listed by the library).
enum class SimDemodulator { Qpsk, Cofdm, Qam, Vsb8, None };

// One control node of the tuner's topology.
class SimControlNode : public SimBdaObject {
 public:
  SimControlNode(SimBdaTuner& tuner, const platform::Guid& function, uint32_t nodeType)
      : SimBdaObject("control node"), tuner(tuner), function(function), nodeType(nodeType) {}
  SimBdaTuner& tuner;
  platform::Guid function;
  uint32_t nodeType;        // what its descriptor gives and GetControlNode takes
  bool refuseNode = false;  // GetControlNode fails for it
};

// One recorded control-interface call.
struct SimControlCall {
  enum class Interface { FrequencyFilter, LnbInfo, Demodulator, DeviceControl };
  Interface iface;
  uint32_t property;  // the platform's property enumerator; DeviceControl: 0 check, 1 commit
  uint32_t value;     // 0 for check and commit
  bool operator==(const SimControlCall&) const = default;
};
inline constexpr uint32_t kSimCheckChanges = 0;
inline constexpr uint32_t kSimCommitChanges = 1;

// One recorded property-set call on the tunnel pin, with the bytes its
// record's addresses point at, read as the driver reads them.
struct SimTunnelCall {
  platform::Guid set;
  uint32_t id;
  std::vector<uint8_t> instance;  // the instance bytes
  std::vector<uint8_t> record;    // the property data as sent
  uint32_t code;
  std::vector<uint8_t> input;  // the bytes at the record's input address
  uint32_t outputSize;
  bool bytesReturnedWasZero;              // the count the record points at was preset to 0
  bool bytesReturnedPresent;              // the record points at a count at all
  std::vector<std::string> graphFilters;  // names in the tuner's graph at the time
};

// A transponder or channel of the line-up: the tuner locks after a commit
// whose settings equal every field given.
struct SimLineupEntry {
  std::optional<uint32_t> frequency;  // as put (kHz with the multiplier at 1000)
  std::optional<uint32_t> polarity;   // 1 horizontal, 2 vertical
  std::optional<uint32_t> lowOscillator;
  std::optional<uint32_t> highOscillator;
  std::optional<uint32_t> switchFrequency;
  std::optional<uint32_t> symbolRate;
  std::optional<uint32_t> bandwidth;
  std::optional<uint32_t> modulation;
  uint32_t lockDelayMs = 0;  // the lock comes this long after the commit (simulated clock)
  int32_t strength = 80;
  int32_t quality = 90;
};

class SimBdaTuner : public SimFilter {
 public:
  SimBdaTuner(SimBdaWorld& world, SimDemodulator demodulator);
  ~SimBdaTuner() override;

  // ---- Topology scripting (before the tuner is used)
  SimControlNode* rf_node() { return rfNode_; }
  SimControlNode* demodulator_node() { return demodNode_; }
  std::vector<SimControlNode*> nodes;  // in descriptor order
  // Renumbers the node types away from their descriptor positions.
  void NumberNodesOutOfOrder();
  std::vector<uint32_t> pinTypes{0, 1};  // 0 input, 1 output
  bool failNodeDescriptors = false;
  bool failPinTypes = false;
  platform::HResult pinTypesResult = 0;   // the pin-type read answers this (S_FALSE: types given)
  platform::HResult createPinResult = 0;  // CreatePin fails with this
  platform::HResult createOutputPinResult = 0;  // only creating the output pin fails
  platform::HResult createTopologyResult = 0;
  // The input pin, as the tuner shows it before any connection.
  SimPin* input_pin() { return inputPin_; }
  // Also shows its output pin from the start.
  void ShowOutputPin();

  // ---- Tunnel scripting
  bool tunnelOffered = true;                            // the input pin has the property set
  std::map<uint32_t, platform::HResult> tunnelAnswers;  // per command code; default S_OK
  // Answers for the next calls of a code, used up one per call before tunnelAnswers.
  std::map<uint32_t, std::vector<platform::HResult>> nextTunnelAnswers;
  KvDeviceInfoBlock deviceInfo{};  // the answer to 0xAA0001F0
  // What the driver does with a command it accepted (a positioner on the
  // cable takes the motor commands); called outside the tuner's lock.
  std::function<void(uint32_t code, const std::vector<uint8_t>& input)> onTunnelCommand;

  // ---- Control-interface scripting
  std::map<std::pair<SimControlCall::Interface, uint32_t>, platform::HResult> callFailures;
  std::vector<SimLineupEntry> lineup;
  std::map<platform::SignalStatistic, platform::HResult> statisticFailures;
  // A carrier is there before (or without) a lock: the present reading says 1
  // whenever a commit matched the line-up, locked or not yet.
  bool presentWithoutLock = false;

  // ---- Streaming scripting
  // The source the streaming thread reads while the graph runs, in samples
  // of these sizes (cycled). `ready`, when given, must hold before each
  // sample (for example: the sink's ring is taken by the pump); it runs
  // under the tuner's lock and is never called after the next SetStream.
  // `bitsPerSecond` above 0 paces the samples in real time, as a tuner
  // delivers its transponder's rate.
  void SetStream(SimBroadcastSource::Reader reader, std::vector<uint32_t> sampleSizes,
                 std::function<bool()> ready = nullptr, uint64_t bitsPerSecond = 0);
  int ignoreStops = 0;  // the first stop requests leave the thread streaming
  // Called on the host's thread when a stop request takes effect, before the
  // streaming thread ends (what a test checks while the graph still stands).
  std::function<void()> onStop;

  // ---- Inspection
  std::vector<SimControlCall> control_calls() const;
  void ClearControlCalls();
  std::vector<SimTunnelCall> tunnel_calls() const;
  std::vector<uint32_t> created_pin_types() const { return createdPinTypes_; }
  std::vector<std::pair<uint32_t, uint32_t>> topologies() const { return topologies_; }
  uint64_t samples_delivered() const { return samplesDelivered_; }
  uint64_t bytes_delivered() const { return bytesDelivered_; }
  bool streaming() const { return threadRunning_; }
  bool stream_finished() const { return streamFinished_; }
  // Waits (real time, bounded) until `samples` more samples were delivered.
  bool WaitForSamples(uint64_t samples, uint32_t timeoutMs);

  // ---- The platform operations the world forwards
  platform::HResult GetNodeDescriptors(platform::NodeDescriptor* out, uint32_t capacity,
                                       uint32_t* count);
  platform::HResult GetControlNode(uint32_t input, uint32_t output, uint32_t nodeType,
                                   SimControlNode** node);
  platform::HResult GetPinTypes(uint32_t* types, uint32_t capacity, uint32_t* count);
  platform::HResult CreatePin(uint32_t pinType, uint32_t* pinId);
  platform::HResult CreateTopology(uint32_t input, uint32_t output);
  platform::HResult SetTunnelProperty(const platform::Guid& set, uint32_t id, const void* instance,
                                      uint32_t instanceSize, const void* data, uint32_t dataSize);
  platform::HResult Control(SimControlCall::Interface iface, uint32_t property, uint32_t value);
  platform::HResult Statistic(platform::SignalStatistic statistic, int32_t* value);

  void Run() override;
  bool Stop() override;
  // Ends the streaming thread whatever it was told to ignore.
  void ForceStop();

 private:
  void Stream(platform::SampleReceiver receiver);
  bool Matches(const SimLineupEntry& entry) const;
  SimStreamSink* DownstreamSink() const;

  SimBdaWorld& world_;
  SimControlNode* rfNode_ = nullptr;
  SimControlNode* demodNode_ = nullptr;
  SimPin* inputPin_ = nullptr;
  uint32_t nextPinId_ = 0;

  mutable std::mutex mutex_;
  std::vector<SimControlCall> calls_;
  std::vector<SimTunnelCall> tunnelCalls_;
  std::vector<uint32_t> createdPinTypes_;
  std::vector<std::pair<uint32_t, uint32_t>> topologies_;
  std::map<SimControlCall::Interface, std::map<uint32_t, uint32_t>> pending_;  // values put
  const SimLineupEntry* locked_ = nullptr;  // the entry the last commit matched
  uint32_t lockAt_ = 0;

  SimBroadcastSource::Reader reader_;
  std::vector<uint32_t> sampleSizes_{188 * 7};
  std::function<bool()> ready_;
  uint64_t bitsPerSecond_ = 0;
  uint64_t generation_ = 0;  // counts SetStream calls: pacing starts afresh with each
  std::thread thread_;
  std::atomic<bool> stopThread_{false};
  std::atomic<bool> threadRunning_{false};
  std::atomic<bool> streamFinished_{false};
  std::atomic<uint64_t> samplesDelivered_{0};
  std::atomic<uint64_t> bytesDelivered_{0};
  std::condition_variable delivered_;
  std::mutex deliveredMutex_;
};

}  // namespace kvdise::sim

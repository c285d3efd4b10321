/*
 * Answers the calls a BDA tuner filter receives from settings a test scripts in advance, logs many
 * of them, and feeds a byte stream to the graph's sink from a thread of its own. Values passed to
 * Control collect in pending_ until a commit compares them with the lineup; the matching entry
 * becomes the lock that Statistic reports once its delay has passed. Run starts the streaming
 * thread if a sink is connected downstream, and an accepted Stop joins it. SetStream can swap the
 * stream at any time, with mutex_ guarding the settings shared between the caller and the thread.
 */
#include "sim/bda/sim_bda_tuner.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bda/bda_ids.h"
#include "bda/tunnel_command.h"
#include "sim/bda/sim_bda_world.h"
#include "sim/bda/sim_filter_graph.h"

namespace kvdise::sim {

using namespace platform::hr;
using Interface = SimControlCall::Interface;

namespace {

// KSNODE_BDA_8VSB_DEMODULATOR: a demodulator the library does not list.
constexpr platform::Guid kNode8VsbDemodulator = {
    0x71985F4F, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
constexpr uint32_t kInputPinType = 0;
constexpr uint32_t kOutputPinType = 1;

// A null result makes the constructor leave out the demodulator node, so such a tuner offers the
// RF node alone.
const platform::Guid* DemodulatorFunction(SimDemodulator demodulator) {
  switch (demodulator) {
    case SimDemodulator::Qpsk:
      return &bda::kNodeQpskDemodulator;
    case SimDemodulator::Cofdm:
      return &bda::kNodeCofdmDemodulator;
    case SimDemodulator::Qam:
      return &bda::kNodeQamDemodulator;
    case SimDemodulator::Vsb8:
      return &kNode8VsbDemodulator;
    case SimDemodulator::None:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

// The world makes and owns the nodes and pins; the tuner keeps plain pointers. Node types start
// equal to the index in nodes: 0 for the RF node, 1 for the demodulator. No output pin exists
// until CreatePin or ShowOutputPin adds one.
SimBdaTuner::SimBdaTuner(SimBdaWorld& world, SimDemodulator demodulator)
    : SimFilter("tuner"), world_(world) {
  offers.insert(bda::kIidBaseFilter);
  offers.insert(bda::kIidTopology);
  rfNode_ = world.Make<SimControlNode>(*this, bda::kNodeRfTuner, 0);
  rfNode_->offers = {bda::kIidDeviceControl, bda::kIidFrequencyFilter, bda::kIidLnbInfo,
                     bda::kIidSignalStatistics};
  nodes.push_back(rfNode_);
  if (const platform::Guid* function = DemodulatorFunction(demodulator)) {
    demodNode_ = world.Make<SimControlNode>(*this, *function, 1);
    demodNode_->offers = {bda::kIidDigitalDemodulator, bda::kIidSignalStatistics};
    nodes.push_back(demodNode_);
  }
  inputPin_ = world.Make<SimPin>(*this, "Input0", platform::PinDirection::Input, nextPinId_++);
  pins.push_back(inputPin_);
}

// The thread works on this object's members, and destroying a joinable std::thread ends the
// process, so it is joined here whatever ignoreStops says.
SimBdaTuner::~SimBdaTuner() { ForceStop(); }

// Two nodes get types 7 and 10. GetControlNode searches by type, so a caller that passes the index
// 0 or 1 instead of the described type then gets kInvalidArgument.
void SimBdaTuner::NumberNodesOutOfOrder() {
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i]->nodeType = static_cast<uint32_t>(7 + 3 * i);
}

// Adds the output pin as if the tuner had it from the start: createdPinTypes_ gets no entry,
// unlike with CreatePin.
void SimBdaTuner::ShowOutputPin() {
  pins.push_back(
      world_.Make<SimPin>(*this, "MPEG2 Transport", platform::PinDirection::Output, nextPinId_++));
}

// An empty sampleSizes keeps the earlier list, an empty ready means always ready, and a rate of 0
// turns pacing off. The new generation makes the thread restart its pacing and drop a sample it is
// still holding back from the old stream.
void SimBdaTuner::SetStream(SimBroadcastSource::Reader reader, std::vector<uint32_t> sampleSizes,
                            std::function<bool()> ready, uint64_t bitsPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  reader_ = std::move(reader);
  if (!sampleSizes.empty()) sampleSizes_ = std::move(sampleSizes);
  ready_ = std::move(ready);
  bitsPerSecond_ = bitsPerSecond;
  ++generation_;
  streamFinished_ = false;
}

std::vector<SimControlCall> SimBdaTuner::control_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// Empties the log only; the values in pending_ and the current lock stay.
void SimBdaTuner::ClearControlCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::vector<SimTunnelCall> SimBdaTuner::tunnel_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tunnelCalls_;
}

// The count is the full number of nodes even when out is null or capacity is smaller, so a caller
// can ask for the size first and fetch the descriptors in a second call.
platform::HResult SimBdaTuner::GetNodeDescriptors(platform::NodeDescriptor* out, uint32_t capacity,
                                                  uint32_t* count) {
  if (failNodeDescriptors) return kFail;
  if (count == nullptr) return kPointer;
  *count = static_cast<uint32_t>(nodes.size());
  for (uint32_t i = 0; i < nodes.size() && i < capacity && out != nullptr; ++i) {
    out[i] = platform::NodeDescriptor{nodes[i]->nodeType, nodes[i]->function, nodes[i]->function};
  }
  return kOk;
}

platform::HResult SimBdaTuner::GetControlNode(uint32_t input, uint32_t output, uint32_t nodeType,
                                              SimControlNode** node) {
  *node = nullptr;
  if (input != 0 || output != 1) return kInvalidArgument;
  for (SimControlNode* candidate : nodes) {
    if (candidate->nodeType != nodeType) continue;
    if (candidate->refuseNode) return kFail;
    *node = candidate;
    return kOk;
  }
  return kInvalidArgument;  // no node of that type
}

// The types and count are written before pinTypesResult is returned, so a test can pair valid data
// with any result code.
platform::HResult SimBdaTuner::GetPinTypes(uint32_t* types, uint32_t capacity, uint32_t* count) {
  if (failPinTypes) return kFail;
  *count = static_cast<uint32_t>(pinTypes.size());
  for (uint32_t i = 0; i < pinTypes.size() && i < capacity; ++i) types[i] = pinTypes[i];
  return pinTypesResult;
}

// Scripted failures are answered before the type is checked, and a refused call leaves no entry in
// createdPinTypes_.
platform::HResult SimBdaTuner::CreatePin(uint32_t pinType, uint32_t* pinId) {
  if (createPinResult != 0) return createPinResult;
  if (pinType == kOutputPinType && createOutputPinResult != 0) return createOutputPinResult;
  if (pinType != kInputPinType && pinType != kOutputPinType) return kInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  createdPinTypes_.push_back(pinType);
  const bool input = pinType == kInputPinType;
  SimPin* pin = world_.Make<SimPin>(
      *this, input ? "Input0" : "MPEG2 Transport",
      input ? platform::PinDirection::Input : platform::PinDirection::Output, nextPinId_++);
  pins.push_back(pin);
  *pinId = pin->id;
  return kOk;
}

// The pair is logged even when the scripted result is a failure.
platform::HResult SimBdaTuner::CreateTopology(uint32_t input, uint32_t output) {
  std::lock_guard<std::mutex> lock(mutex_);
  topologies_.emplace_back(input, output);
  return createTopologyResult;
}

platform::HResult SimBdaTuner::SetTunnelProperty(const platform::Guid& set, uint32_t id,
                                                 const void* instance, uint32_t instanceSize,
                                                 const void* data, uint32_t dataSize) {
  SimTunnelCall call{};
  // The names are captured at the moment of the call, which shows which filters were in the graph
  // when the command arrived.
  if (graph != nullptr) call.graphFilters = graph->FilterNames();
  call.set = set;
  call.id = id;
  const auto* instanceBytes = static_cast<const uint8_t*>(instance);
  if (instanceBytes != nullptr) call.instance.assign(instanceBytes, instanceBytes + instanceSize);
  const auto* recordBytes = static_cast<const uint8_t*>(data);
  if (recordBytes != nullptr) call.record.assign(recordBytes, recordBytes + dataSize);
  // A record too short to hold a command is logged with its raw bytes only, since none of its
  // addresses can be read.
  if (data == nullptr || dataSize < sizeof(bda::TunnelCommand)) {
    std::lock_guard<std::mutex> lock(mutex_);
    tunnelCalls_.push_back(call);
    return kInvalidArgument;
  }
  // The driver's side: it follows the record's addresses.
  bda::TunnelCommand command;
  std::memcpy(&command, data, sizeof command);
  call.code = command.code;
  // The input is copied because the log outlives the call, while the caller's buffer need not.
  if (command.input != 0 && command.inputSize != 0) {
    const auto* input = reinterpret_cast<const uint8_t*>(command.input);
    call.input.assign(input, input + command.inputSize);
  }
  call.outputSize = command.outputSize;
  auto* returned = reinterpret_cast<uint32_t*>(command.bytesReturned);
  call.bytesReturnedPresent = returned != nullptr;
  // This has to be sampled before the device-info answer below overwrites the caller's counter.
  call.bytesReturnedWasZero = returned != nullptr && *returned == 0;

  platform::HResult answer = kOk;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tunnelCalls_.push_back(call);
    auto it = tunnelAnswers.find(command.code);
    if (it != tunnelAnswers.end()) answer = it->second;
    // Queued answers take precedence over the standing one and are used up one per call. With a
    // queue of failure then success, the first call fails, the second succeeds, and the third
    // falls back to tunnelAnswers, or to kOk without an entry there.
    auto next = nextTunnelAnswers.find(command.code);
    if (next != nextTunnelAnswers.end() && !next->second.empty()) {
      answer = next->second.front();
      next->second.erase(next->second.begin());
    }
  }
  if (platform::Succeeded(answer) && command.code == bda::kTunnelReadDeviceInfo) {
    if (command.output == 0 || command.outputSize < sizeof deviceInfo) return kInvalidArgument;
    std::memcpy(reinterpret_cast<void*>(command.output), &deviceInfo, sizeof deviceInfo);
    if (returned != nullptr) *returned = sizeof deviceInfo;
  }
  // The hook runs after mutex_ is released, so it may call tuner methods that take this
  // non-recursive lock. It is skipped when the answer is a failure.
  if (platform::Succeeded(answer) && onTunnelCommand) onTunnelCommand(command.code, call.input);
  return answer;
}

// Each call is logged before its scripted failure is looked up. A failed property does not reach
// pending_, so a later commit still compares the value set before it.
platform::HResult SimBdaTuner::Control(Interface iface, uint32_t property, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back({iface, property, value});
  auto failure = callFailures.find({iface, property});
  if (failure != callFailures.end() && failure->second != 0) return failure->second;
  if (iface == Interface::DeviceControl) {
    // A commit drops the old lock first, so one that matches nothing leaves the tuner unlocked.
    // The first matching entry wins, and pending_ is kept, so values not set again count in the
    // next commit too. At tick 1000 a lockDelayMs of 300 gives a lock from tick 1300. locked_
    // points into lineup, so that entry must stay in place while it is the lock.
    if (property == kSimCommitChanges) {
      locked_ = nullptr;
      for (const SimLineupEntry& entry : lineup) {
        if (Matches(entry)) {
          locked_ = &entry;
          lockAt_ = world_.clock().TickCount() + entry.lockDelayMs;
          break;
        }
      }
    }
    return kOk;
  }
  pending_[iface][property] = value;
  return kOk;
}

// Reads pending_ without locking, so the caller must hold mutex_, as Control does.
bool SimBdaTuner::Matches(const SimLineupEntry& entry) const {
  auto value = [this](Interface iface, auto property) -> std::optional<uint32_t> {
    auto forInterface = pending_.find(iface);
    if (forInterface == pending_.end()) return std::nullopt;
    auto it = forInterface->second.find(static_cast<uint32_t>(property));
    if (it == forInterface->second.end()) return std::nullopt;
    return it->second;
  };
  using F = platform::FrequencyFilterProperty;
  using L = platform::LnbProperty;
  using D = platform::DemodulatorProperty;
  const std::pair<const std::optional<uint32_t>*, std::optional<uint32_t>> checks[] = {
      {&entry.frequency, value(Interface::FrequencyFilter, F::Frequency)},
      {&entry.polarity, value(Interface::FrequencyFilter, F::Polarity)},
      {&entry.bandwidth, value(Interface::FrequencyFilter, F::Bandwidth)},
      {&entry.lowOscillator, value(Interface::LnbInfo, L::LowBandOscillator)},
      {&entry.highOscillator, value(Interface::LnbInfo, L::HighBandOscillator)},
      {&entry.switchFrequency, value(Interface::LnbInfo, L::SwitchFrequency)},
      {&entry.symbolRate, value(Interface::Demodulator, D::SymbolRate)},
      {&entry.modulation, value(Interface::Demodulator, D::ModulationType)},
  };
  for (const auto& [wanted, actual] : checks) {
    // A field the entry leaves empty matches anything, while a wanted value that was never set
    // compares against nullopt and fails. An entry with no fields therefore matches every commit
    // and hides the entries after it.
    if (wanted->has_value() && *wanted != actual) return false;
  }
  return true;
}

platform::HResult SimBdaTuner::Statistic(platform::SignalStatistic statistic, int32_t* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto failure = statisticFailures.find(statistic);
  if (failure != statisticFailures.end() && failure->second != 0) return failure->second;
  // The signed difference stays right when a 32-bit tick count wraps: with lockAt_ at 0x10 and the
  // clock at 0xFFFFFFF0 it is -32, so not locked yet.
  const bool locked =
      locked_ != nullptr && static_cast<int32_t>(world_.clock().TickCount() - lockAt_) >= 0;
  switch (statistic) {
    case platform::SignalStatistic::Locked:
      *value = locked ? 1 : 0;
      break;
    // With presentWithoutLock, a matched entry counts as present even while its lock delay is
    // still running.
    case platform::SignalStatistic::Present:
      *value = locked || (presentWithoutLock && locked_ != nullptr) ? 1 : 0;
      break;
    case platform::SignalStatistic::Strength:
      *value = locked ? locked_->strength : 0;
      break;
    case platform::SignalStatistic::Quality:
      *value = locked ? locked_->quality : 0;
      break;
  }
  return kOk;
}

// Follows the first output pin of each filter, up to four connections, so at most three filters
// may sit between the tuner and the sink. The limit also ends the walk if the connections form a
// loop.
SimStreamSink* SimBdaTuner::DownstreamSink() const {
  const SimFilter* filter = this;
  for (int hops = 0; hops < 4 && filter != nullptr; ++hops) {
    SimPin* output = filter->PinAt(platform::PinDirection::Output, 0);
    if (output == nullptr || output->peer == nullptr) return nullptr;
    SimFilter* next = &output->peer->owner;
    if (auto* sink = dynamic_cast<SimStreamSink*>(next)) return sink;
    filter = next;
  }
  return nullptr;
}

void SimBdaTuner::Run() {
  SimFilter::Run();
  // Assigning to a std::thread that is still joinable would end the process.
  if (thread_.joinable()) return;  // still streaming from an ignored stop
  SimStreamSink* sink = DownstreamSink();
  if (sink == nullptr) return;
  // ForceStop leaves this flag set, so it must be cleared before the thread starts or Stream would
  // return at once.
  stopThread_ = false;
  threadRunning_ = true;
  // The thread keeps the sink's receive path it found at the start, as a
  // platform streaming thread keeps its downstream pin's interface.
  thread_ = std::thread(&SimBdaTuner::Stream, this, sink->receiver);
}

// An ignored stop uses up one count and leaves the thread and the running flag as they are.
// Otherwise onStop runs first, while samples may still be arriving, and the join then ensures that
// none arrive after the return.
bool SimBdaTuner::Stop() {
  if (ignoreStops > 0) {
    --ignoreStops;
    return false;
  }
  if (onStop) onStop();
  ForceStop();
  SimFilter::Stop();
  return true;
}

// The flag must be set before the join, which waits for a receive call in progress to return. The
// streaming thread must therefore not call this itself.
void SimBdaTuner::ForceStop() {
  stopThread_ = true;
  if (thread_.joinable()) thread_.join();
  threadRunning_ = false;
  running = false;
}

// Counts from the moment of the call: with 5 samples delivered, waiting for 2 means waiting for a
// total of 7. Returns false if the timeout passes first.
bool SimBdaTuner::WaitForSamples(uint64_t samples, uint32_t timeoutMs) {
  const uint64_t target = samplesDelivered_ + samples;
  SimClock::Outside waiting;  // the pump's time runs on while a host waits here
  std::unique_lock<std::mutex> lock(deliveredMutex_);
  return delivered_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return samplesDelivered_ >= target; });
}

void SimBdaTuner::Stream(platform::SampleReceiver receiver) {
  std::vector<uint8_t> buffer;
  size_t sizeIndex = 0;
  auto start = std::chrono::steady_clock::now();
  uint64_t pacedBytes = 0;
  uint64_t pacedGeneration = 0;
  while (!stopThread_) {
    SimBroadcastSource::Reader reader;
    uint32_t size = 0;
    uint64_t rate = 0;
    bool go = false;
    {
      // `ready` runs under the lock, so once SetStream replaced it, it is
      // never called again.
      std::lock_guard<std::mutex> lock(mutex_);
      // The settings are copied so that reading and delivering run without mutex_, leaving
      // SetStream and Control free to proceed meanwhile.
      reader = reader_;
      size = sampleSizes_[sizeIndex % sampleSizes_.size()];
      rate = bitsPerSecond_;
      if (generation_ != pacedGeneration) {
        pacedGeneration = generation_;
        start = std::chrono::steady_clock::now();
        pacedBytes = 0;
      }
      go = reader && !streamFinished_ && (!ready_ || ready_());
    }
    if (!go) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    buffer.resize(size);
    size_t filled = 0;
    // A reader may return less than asked, so it is called until the sample is full or it returns
    // 0. A last partial sample is delivered at its shorter size.
    while (filled < size) {
      const size_t got = reader(buffer.data() + filled, size - filled);
      if (got == 0) break;
      filled += got;
    }
    // The end of the stream does not end the thread; it idles until SetStream supplies a new
    // reader.
    if (filled == 0) {
      streamFinished_ = true;
      continue;
    }
    ++sizeIndex;
    if (rate > 0) {
      pacedBytes += filled;
      // Gives the time at which the sample's last byte is due, counted from the start of the
      // stream so that sleep errors do not add up: 18800 bytes at 8000000 bit/s are due after
      // 18800 microseconds. The cap keeps the value within range of the integer and clock types.
      const double us = std::min(static_cast<double>(pacedBytes) * 8e6 / rate, 1e15);
      const auto due = start + std::chrono::microseconds(static_cast<int64_t>(us));
      // A new stream (or none) ends the wait: this sample belongs to the old one.
      bool replaced = false;
      while (!stopThread_ && !replaced && std::chrono::steady_clock::now() < due) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard<std::mutex> lock(mutex_);
        replaced = generation_ != pacedGeneration;
      }
      if (replaced) continue;
    }
    // No tuner lock is held here, so the receive path may call back into methods that take mutex_.
    receiver.receive(receiver.context, buffer.data(), static_cast<int32_t>(filled));
    bytesDelivered_ += filled;
    {
      // Counting under deliveredMutex_ keeps WaitForSamples from missing the wake-up between
      // testing its condition and going to sleep.
      std::lock_guard<std::mutex> lock(deliveredMutex_);
      ++samplesDelivered_;
    }
    delivered_.notify_all();
  }
}

}  // namespace kvdise::sim

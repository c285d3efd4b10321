/*
 * Keeps a list of filters and the links between their pins, and answers graph requests with
 * results a test can script. A filter joins through Add, its pins may then be linked by Connect,
 * and Run and Stop pass the request on to the filters in the order they were added. A link lives
 * in the two pins as a pair of peer pointers. The leftPaused flags set by a refused Run later
 * decide whether Remove succeeds.
 */
#include "sim/bda/sim_filter_graph.h"

#include <algorithm>

#include "bda/bda_ids.h"

namespace kvdise::sim {

using namespace platform::hr;

namespace {
constexpr platform::HResult kAlreadyConnected = static_cast<platform::HResult>(0x80040204u);
constexpr platform::HResult kNotInGraph = static_cast<platform::HResult>(0x8004025Fu);
constexpr platform::HResult kDuplicateName = static_cast<platform::HResult>(0x8004023Du);
constexpr platform::HResult kNotStopped = static_cast<platform::HResult>(0x80040224u);

// A pin of a filter that is not stopped will not disconnect.
bool LeftPausedOrConnectedToIt(const SimFilter& filter) {
  // Run sets this flag when another filter refuses to pause. Stop returns early on a graph that is
  // not running, so it does not lift the refusal.
  if (filter.leftPaused) return true;
  for (const SimPin* pin : filter.pins)
    if (pin->peer != nullptr && pin->peer->owner.leftPaused) return true;
  return false;
}
}  // namespace

SimFilterGraph::SimFilterGraph() : SimBdaObject("filter graph") {}

std::vector<std::string> SimFilterGraph::FilterNames() const {
  std::vector<std::string> names;
  for (const SimFilter* filter : filters_) names.push_back(filter->graphName);
  return names;
}

std::vector<SimFilterGraph::Connection> SimFilterGraph::Connections() const {
  std::vector<Connection> connections;
  for (const SimFilter* filter : filters_) {
    for (const SimPin* pin : filter->pins) {
      // A link is listed from its output side only; taking input pins too would report it twice.
      if (pin->direction != platform::PinDirection::Output || pin->peer == nullptr) continue;
      connections.push_back(
          {filter->graphName, pin->name, pin->peer->owner.graphName, pin->peer->name});
    }
  }
  return connections;
}

std::vector<SimFilter*> SimFilterGraph::Filters() const { return filters_; }

platform::HResult SimFilterGraph::Add(SimFilter* filter, const char* name) {
  if (filter == nullptr) return kPointer;
  if (filter->addResult != 0) return filter->addResult;
  if (filter->graph != nullptr) return kUnexpected;
  for (const SimFilter* present : filters_) {
    if (present->graphName == name) return kDuplicateName;
  }
  filter->graph = this;
  filter->graphName = name != nullptr ? name : "";
  filters_.push_back(filter);
  return kOk;
}

void SimFilterGraph::Disconnect(SimFilter* filter) {
  for (SimPin* pin : filter->pins) {
    if (pin->peer != nullptr) {
      pin->peer->peer = nullptr;
      pin->peer = nullptr;
    }
  }
}

platform::HResult SimFilterGraph::Remove(SimFilter* filter) {
  if (removeResult != 0) return removeResult;
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end()) return kNotInGraph;
  // The refusals come before the first change, so a failed removal leaves the filter listed and
  // its pins linked.
  if (LeftPausedOrConnectedToIt(*filter)) return kNotStopped;
  if (running_) filter->Stop();  // a filter leaving a running graph is stopped first
  Disconnect(filter);
  filters_.erase(it);
  filter->graph = nullptr;
  filter->graphName.clear();
  return kOk;
}

platform::HResult SimFilterGraph::Connect(SimPin* output, SimPin* input) {
  if (output == nullptr || input == nullptr) return kPointer;
  if (output->owner.graph != this || input->owner.graph != this) return kNotInGraph;
  if (output->direction != platform::PinDirection::Output ||
      input->direction != platform::PinDirection::Input) {
    return kInvalidArgument;
  }
  if (output->peer != nullptr || input->peer != nullptr) return kAlreadyConnected;
  // The output pin's media-type check decides, as the platform's pin base does.
  if (auto* provider = dynamic_cast<SimNetworkProvider*>(&output->owner)) {
    input->AddRef();  // the pin base holds the peer while it checks
    const platform::HResult checked = provider->step(AsRef(input));
    input->Release();
    // Any result but kOk refuses the link. The two peers are set together at the end, so a refusal
    // here leaves no half-made link.
    if (checked != kOk) return checked;
  }
  if (auto* component = dynamic_cast<SimReceiverComponent*>(&input->owner)) {
    if (component->connectResult != 0) return component->connectResult;
  }
  output->peer = input;
  input->peer = output;
  return kOk;
}

platform::HResult SimFilterGraph::Run() {
  ++runRequests_;
  if (runResult != 0) return runResult;
  // Every filter is paused first. When one refuses, the run fails, and the
  // graph, which counts itself stopped, leaves all the others paused.
  for (SimFilter* refusing : filters_) {
    if (refusing->pauseResult == 0) continue;
    // With filters A, B and C and B refusing, A and C are marked as left paused, B is not, and
    // none of them is told to run.
    for (SimFilter* filter : filters_) filter->leftPaused = filter != refusing;
    return refusing->pauseResult;
  }
  for (SimFilter* filter : filters_) filter->Run();
  running_ = true;
  return kOk;
}

platform::HResult SimFilterGraph::Stop() {
  ++stopRequests_;
  if (!running_) return kOk;  // a graph that did not run stops none of its filters
  bool allStopped = true;
  // Stop is called before allStopped is looked at: the other way round, && would skip the filters
  // behind the first one that fails to stop.
  for (SimFilter* filter : filters_) allStopped = filter->Stop() && allStopped;
  if (allStopped && running_) pendingQueries_ = queriesBeforeStopped;
  // One filter that did not stop keeps the graph running although the answer is kOk; State tells
  // the difference.
  running_ = !allStopped;
  return kOk;
}

platform::FilterState SimFilterGraph::State() {
  ++stateQueries_;
  if (running_) return platform::FilterState::Running;
  // With queriesBeforeStopped at 2, the first two queries after a full stop say Running and the
  // third says Stopped.
  if (pendingQueries_ > 0) {
    --pendingQueries_;
    return platform::FilterState::Running;  // still on its way down
  }
  return platform::FilterState::Stopped;
}

}  // namespace kvdise::sim

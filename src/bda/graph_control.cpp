// Running, stopping, registering and emptying the receiver's filter graph,
// and connecting two of its filters.
#include <cstdio>

#include "bda/bda_receiver.h"

namespace kvdise::bda {

using namespace platform::hr;

namespace {
inline constexpr uint32_t kStopAttempts = 10;
inline constexpr uint32_t kStateWaitMs = 50;
inline constexpr uint32_t kStopSleepMs = 150;
}  // namespace

bool BdaReceiver::RegisterGraph() {
  char itemName[64];
  std::snprintf(itemName, sizeof itemName, "FilterGraph %08x pid %08x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(graph)),
                static_cast<unsigned>(Bda().ProcessId()));
  uint32_t cookie = 0;
  if (platform::Failed(Bda().RegisterRunningObject(runningObjects, graph, itemName, &cookie))) {
    return false;
  }
  // A second registration replaces the first rather than leaving it behind.
  if (rotCookie != 0) Bda().RevokeRunningObject(runningObjects, rotCookie);
  rotCookie = cookie;
  return true;
}

HResult BdaReceiver::StopGraph() {
  for (uint32_t attempt = 0; attempt < kStopAttempts; ++attempt) {
    platform::FilterState state =
        platform::FilterState::Stopped;  // a silent read counts as stopped
    Bda().GetState(mediaControl, kStateWaitMs, &state);
    if (state == platform::FilterState::Stopped) return kOk;
    Bda().Stop(mediaControl);
    platform::Current().Sleep(kStopSleepMs);
  }
  return kFail;
}

bool BdaReceiver::RunGraph() {
  if (platform::Succeeded(Bda().Run(mediaControl))) return true;
  Bda().Stop(mediaControl);
  return false;
}

bool BdaReceiver::RemoveAllFilters() {
  auto& bda = Bda();
  ScopedRef filters;
  if (platform::Failed(bda.EnumerateFilters(graph, filters.out())) || !filters) return false;
  for (;;) {
    ScopedRef filter;
    if (bda.NextFilter(filters.get(), filter.out()) != kOk || !filter) return true;
    // A filter the graph will not give up is passed over: restarting the walk
    // at it would never end.
    if (platform::Succeeded(bda.RemoveFilter(graph, filter.get()))) bda.ResetFilters(filters.get());
  }
}

HResult BdaReceiver::ConnectFilters(Ref upstream, uint32_t upstreamPin, Ref downstream,
                                    uint32_t downstreamPin, bool direct) {
  ScopedRef output(FindPin(upstream, platform::PinDirection::Output, upstreamPin));
  ScopedRef input(FindPin(downstream, platform::PinDirection::Input, downstreamPin));
  if (!output || !input) return kFail;
  return direct ? Bda().ConnectDirect(graph, output.get(), input.get())
                : Bda().Connect(graph, output.get(), input.get());
}

}  // namespace kvdise::bda

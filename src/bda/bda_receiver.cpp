/*
 * Manages the single filter graph a receiver owns: it obtains the graph objects once, probes
 * candidate tuners in that graph, and builds the running graph that feeds the sink. Both uses do
 * nothing useful until CreateReceiver has set graphReady, and both end in the same TearDownGraph,
 * so an enumeration also ends a graph that was standing. The fields serve as the undo record: each
 * build step stores its reference in one, and teardown releases whichever are filled, however far
 * the build got.
 */
#include "bda/bda_receiver.h"

#include <cctype>
#include <cstring>
#include <new>

#include "bda/bda_ids.h"
#include "bda/network_provider.h"
#include "bda/stream_sink.h"

namespace kvdise::bda {

using namespace platform::hr;

namespace {

// Brand words of the receivers this library drives, matched in lower case.
constexpr const char* kBrandWords[] = {"brandoria", "pln-rvk", "rvk-pln", "morvelt"};

bool CarriesBrandWord(const char* name) {
  // Zero-filled and written up to index 198 at most, so the copy is always terminated for strstr.
  char lower[kNameSize] = {};
  for (uint32_t i = 0; i + 1 < kNameSize && name[i] != 0; ++i) {
    // The cast matters for names with bytes above 127: tolower is undefined for negative values.
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  for (const char* word : kBrandWords) {
    if (std::strstr(lower, word) != nullptr) return true;
  }
  return false;
}

}  // namespace

BdaReceiver* CreateReceiver() {
  auto* receiver = new (std::nothrow) BdaReceiver();
  if (receiver == nullptr) return nullptr;
  platform::BdaPlatform* bda = platform::Current().Bda();
  if (bda == nullptr) return receiver;  // no graph objects on this platform
  bda->InitializeComThread();           // not checked, never undone
  if (bda->GetRunningObjectTable(&receiver->runningObjects) != kOk) return receiver;
  if (bda->CreateFilterGraph(&receiver->graph) != kOk) return receiver;
  if (bda->CreateCaptureGraphBuilder(receiver->graph, &receiver->captureBuilder) != kOk) {
    return receiver;
  }
  if (bda->QueryInterface(receiver->graph, kIidMediaControl, &receiver->mediaControl) != kOk) {
    return receiver;
  }
  // Reached only with all four objects in hand. An earlier return leaves the flag 0 but may leave
  // some references filled, which ReleaseGraphObjects gives back.
  receiver->graphReady = 1;
  return receiver;
}

void BdaReceiver::ReleaseGraphObjects() {
  // ReleaseRef goes through the platform's BDA operations and would dereference null without them.
  if (platform::Current().Bda() == nullptr) return;  // nothing was ever obtained
  ReleaseRef(captureBuilder);
  ReleaseRef(mediaControl);
  ReleaseRef(graph);
  ReleaseRef(runningObjects);
}

void DestroyReceiver(BdaReceiver* receiver) {
  if (receiver == nullptr) return;
  // Teardown still uses the graph, its media control and the object table, so it has to precede
  // their release.
  receiver->TearDownGraph();
  if (receiver->graphReady != 0) receiver->RemoveAllFilters();
  receiver->ReleaseGraphObjects();
  delete receiver;
}

uint32_t BdaReceiver::TearDownGraph() {
  if (graphReady == 0) {
    built = 0;
    return 0;
  }
  // The result is ignored: teardown goes on even when all stop attempts fail.
  StopGraph();
  // Cut off before the filters go: a sink whose graph would not stop writes
  // nowhere from now on.
  if (sinkTarget != nullptr) {
    DetachRing(*sinkTarget);
    ReleaseSinkTarget(sinkTarget);
    sinkTarget = nullptr;
  }
  RemoveAllFilters();
  ReleaseControlInterfaces();
  ReleaseRef(networkProvider);
  ReleaseRef(tuner);
  ReleaseRef(receiverComponent);
  ReleaseRef(sink);
  ReleaseRef(tunnelPin);
  ReleaseRef(tunnelProperties);
  if (rotCookie != 0) {
    Bda().RevokeRunningObject(runningObjects, rotCookie);
    rotCookie = 0;
  }
  built = 0;
  return 0;
}

bool BdaReceiver::BuiltFor(uint32_t position, const char* name) const {
  char given[kNameSize] = {};
  // Cut to 199 characters exactly as BuildGraph cuts the stored name, so an overlong name still
  // matches itself; null compares as an empty name.
  std::strncpy(given, name != nullptr ? name : "", kNameSize - 1);
  return built == 1 && builtPosition == position && std::strcmp(builtName, given) == 0;
}

uint32_t BdaReceiver::EnumerateTuners(TunerEntry* entries, uint32_t capacity) {
  if (graphReady == 0 || entries == nullptr) return 0;
  if (capacity > kMaxTuners) capacity = kMaxTuners;
  auto& bda = Bda();
  uint32_t count = 0;
  RegisterGraph();
  ScopedRef provider;
  if (bda.CreateNetworkProvider(&CheckAntennaConnection, provider.out()) == kOk && provider &&
      bda.AddFilter(graph, provider.get(), kNameNetworkProviderProbe) == kOk) {
    // Position advances for every device, count only for accepted ones. If positions 0 and 2 are
    // accepted, the second entry has ordinal 1 and position 2, and BuildGraph needs the 2.
    for (uint32_t position = 0; position < kMaxTuners && count < capacity; ++position) {
      char name[kNameSize] = {};
      ScopedRef candidate;
      const int32_t found = FindTuner(position, name, candidate.out());
      // Drops both a failed lookup (-1) and a tuner without a known demodulator (0).
      if (found < kStandardDvbS || found > kStandardDvbC) continue;
      // The order is fixed: pins can be connected only between filters in the same graph, and the
      // tunnel is probed on the connected tuner. The first failure skips the rest.
      const bool answers = bda.AddFilter(graph, candidate.get(), kNameTunerProbe) == kOk &&
                           ConnectFilters(provider.get(), 0, candidate.get(), 0, true) == kOk &&
                           ProbeTunnel(candidate.get()) == kOk;
      if (answers && CarriesBrandWord(name)) {
        TunerEntry& entry = entries[count];
        entry.ordinal = count;
        std::memcpy(entry.friendlyName, name, kNameSize);
        entry.standard = found;
        entry.position = position;
        ++count;
      }
      // Runs for rejected candidates too, which frees the provider's output pin for the next one.
      bda.RemoveFilter(graph, candidate.get());
    }
  }
  TearDownGraph();
  return count;
}

HResult BdaReceiver::BuildGraph(uint32_t position, const char* name) {
  // Returned whichever tuner is asked for; BuiltFor tells whether the standing graph is for the
  // wanted one.
  if (built == 1) return 1;
  if (graphReady == 0) return kFail;
  auto& bda = Bda();
  RegisterGraph();

  // The receiver keeps one share of the target and SinkReceiver adds another for the platform's
  // filter, so the target outlives whichever lets go first.
  sinkTarget = CreateSinkTarget();
  HResult result =
      sinkTarget != nullptr ? bda.CreateStreamSink(SinkReceiver(sinkTarget), &sink) : kOutOfMemory;
  if (result == kOk) result = bda.AddFilter(graph, sink, kNameSink);
  if (result == kOk) result = bda.CreateNetworkProvider(&CheckAntennaConnection, &networkProvider);
  if (result == kOk) result = bda.AddFilter(graph, networkProvider, kNameNetworkProvider);
  char given[kNameSize] = {};
  std::strncpy(given, name != nullptr ? name : "", kNameSize - 1);
  if (result == kOk) {
    // FindTuner may write to the name it is given, so it gets a copy and the requested name stays
    // intact for builtName.
    char wanted[kNameSize];
    std::memcpy(wanted, given, kNameSize);
    standard = FindTuner(position, wanted, &tuner);
    if (standard == kStandardUnknown) result = kFail;
  }
  // Standard 0 hands out no tuner: adding none fails as the graph would
  // answer it, without handing the platform an empty interface.
  if (result == kOk)
    result = tuner != nullptr ? bda.AddFilter(graph, tuner, kNameTunerSource) : kPointer;
  // Connecting triggers the provider's media-type check, which makes the tuner create its pins and
  // topology; the steps below depend on them.
  if (result == kOk) result = ConnectFilters(networkProvider, 0, tuner, 0, true);
  if (result == kOk) {
    FindReceiverComponent(tuner, &receiverComponent);
    // The component is optional, so the lookup's result is not checked: without one the tuner's
    // first output pin feeds the sink directly.
    Ref upstream = receiverComponent != nullptr ? receiverComponent : tuner;
    result = ConnectFilters(upstream, 0, sink, 0, true);
  }
  if (result == kOk && !CollectControlInterfaces(tuner)) result = kFail;
  if (result == kOk) result = OpenTunnel();
  if (result == kOk && !RunGraph()) result = kFail;
  if (result != kOk) {
    TearDownGraph();
    return result;
  }
  // Set only once the graph runs, together with the position and name that BuiltFor compares.
  built = 1;
  builtPosition = position;
  std::memcpy(builtName, given, kNameSize);
  return kOk;
}

}  // namespace kvdise::bda

/*
 * Offers one media type for the antenna pin and uses the connection check to drive the peer's
 * filter through its topology interface. Control passes from CheckAntennaConnection to
 * RunTopologyStep, which goes from the pin to its filter, has missing pins created and finally
 * requests the topology between two pin ids. No state is kept between calls, and scoped references
 * are given back on early returns too.
 */
#include "bda/network_provider.h"

#include "bda/bda_ids.h"
#include "bda/bda_ref.h"

namespace kvdise::bda {

using namespace platform::hr;

HResult AntennaPreferredType(uint32_t position, MediaTypeIds* type) {
  if (position != 0) return kNoMoreItems;
  if (type != nullptr) *type = kAntennaMediaType;
  return kOk;
}

HResult CheckAntennaConnection(Ref peerInputPin) {
  if (peerInputPin == nullptr) return kFail;
  return RunTopologyStep(peerInputPin);
}

HResult RunTopologyStep(Ref peerInputPin) {
  auto& bda = Bda();
  ScopedRef filter;
  char pinName[128] = {};
  HResult result = bda.QueryPinInfo(peerInputPin, filter.out(), pinName, sizeof pinName);
  if (platform::Failed(result)) return result;
  if (!filter) return kFail;

  ScopedRef topology;
  ScopedRef baseFilter;
  bda.QueryInterface(filter.get(), kIidTopology, topology.out());
  bda.QueryInterface(filter.get(), kIidBaseFilter, baseFilter.out());
  if (!topology) return kFail;

  uint32_t inputPinId = 0;
  uint32_t outputPinId = 1;
  uint32_t types[kMaxPinTypes] = {};
  uint32_t typeCount = 0;
  // When the pin types or the base filter cannot be had, pin creation is skipped and the topology
  // is still requested with ids 0 and 1.
  if (bda.GetPinTypes(topology.get(), types, kMaxPinTypes, &typeCount) == kOk && baseFilter) {
    if (typeCount > kMaxPinTypes) typeCount = kMaxPinTypes;
    ScopedRef pins;
    if (bda.EnumeratePins(baseFilter.get(), pins.out()) == kOk && pins) {
      bool inputReady = true;
      ScopedRef first;
      if (bda.NextPin(pins.get(), first.out()) != kOk || !first) {
        uint32_t created = 0;
        inputReady = typeCount >= 1 &&
                     platform::Succeeded(bda.CreatePin(topology.get(), types[0], &created));
        if (inputReady) inputPinId = created;
      }
      ScopedRef second;
      // The second pin is looked for only when the first exists or was created. A filter showing
      // one pin keeps input id 0 and gets only types[1] created.
      if (inputReady && (bda.NextPin(pins.get(), second.out()) != kOk || !second) &&
          typeCount >= 2) {
        uint32_t created = 0;
        // A refused output pin still leaves the topology to be asked for.
        if (platform::Succeeded(bda.CreatePin(topology.get(), types[1], &created))) {
          outputPinId = created;
        }
      }
    }
  }
  return bda.CreateTopology(topology.get(), inputPinId, outputPinId);
}

}  // namespace kvdise::bda

// The tuner's BDA control interfaces, taken from its topology's control nodes.
#include "bda/bda_ids.h"
#include "bda/bda_receiver.h"

namespace kvdise::bda {

using namespace platform::hr;

namespace {

// The first node that offers the interface keeps the field: a filled field is not queried again,
// so no held reference is overwritten. The query's result is not checked, because an empty field
// already tells the caller that the interface is missing.
void FillFrom(Ref node, const platform::Guid& iid, Ref& field) {
  if (field == nullptr) Bda().QueryInterface(node, iid, &field);
}

// Statistics are kept only from a node that answers the locked query.
void TakeSignalStatistics(Ref node, Ref& field) {
  if (field != nullptr) return;
  Bda().QueryInterface(node, kIidSignalStatistics, &field);
  if (field == nullptr) return;
  int32_t locked = 0;
  // Only the success of the query counts, not the value read, so a tuner without lock still
  // qualifies. A node that fails here leaves the field empty, and a later node can fill it.
  if (platform::Failed(
          Bda().GetSignalStatistic(field, platform::SignalStatistic::Locked, &locked))) {
    ReleaseRef(field);
  }
}

bool IsDemodulator(const platform::Guid& function) {
  return SameGuid(function, kNodeQpskDemodulator) || SameGuid(function, kNodeCofdmDemodulator) ||
         SameGuid(function, kNodeQamDemodulator);
}

}  // namespace

void BdaReceiver::ReleaseControlInterfaces() {
  ReleaseRef(signalStatistics);
  ReleaseRef(deviceControl);
  ReleaseRef(frequencyFilter);
  ReleaseRef(lnbInfo);
  ReleaseRef(demodulator);
}

bool BdaReceiver::CollectControlInterfaces(Ref tunerFilter) {
  auto& bda = Bda();
  ReleaseControlInterfaces();
  // The filter itself is asked first; the RF tuner node supplies device control only when the
  // filter has none.
  bda.QueryInterface(tunerFilter, kIidDeviceControl, &deviceControl);

  bool qpsk = false;
  ScopedRef topology;
  platform::NodeDescriptor nodes[kMaxTopologyEntries] = {};
  uint32_t count = 0;
  if (bda.QueryInterface(tunerFilter, kIidTopology, topology.out()) == kOk && topology &&
      platform::Succeeded(
          bda.GetNodeDescriptors(topology.get(), nodes, kMaxTopologyEntries, &count))) {
    if (count > kMaxTopologyEntries) count = kMaxTopologyEntries;
    for (uint32_t i = 0; i < count; ++i) {
      // The descriptor's own node type: drivers that number their nodes in
      // order see their position, the others get the node they described.
      ScopedRef node;
      if (bda.GetControlNode(topology.get(), 0, 1, nodes[i].nodeType, node.out()) != kOk || !node) {
        continue;
      }
      const platform::Guid& function = nodes[i].function;
      if (SameGuid(function, kNodeRfTuner)) {
        FillFrom(node.get(), kIidDeviceControl, deviceControl);
        FillFrom(node.get(), kIidFrequencyFilter, frequencyFilter);
        FillFrom(node.get(), kIidLnbInfo, lnbInfo);
        TakeSignalStatistics(node.get(), signalStatistics);
      } else if (IsDemodulator(function)) {
        // With a QPSK node followed by a COFDM node, qpsk ends false and no LNB interface is
        // required, while the demodulator field keeps the first interface found.
        qpsk = SameGuid(function, kNodeQpskDemodulator);  // the last demodulator decides
        FillFrom(node.get(), kIidDigitalDemodulator, demodulator);
        TakeSignalStatistics(node.get(), signalStatistics);
      }
    }
  }

  // The result is all or nothing: a partial set is released, so callers find either the required
  // interfaces or five empty fields. A missing demodulator interface does not make the set
  // incomplete.
  const bool complete = frequencyFilter != nullptr && signalStatistics != nullptr &&
                        deviceControl != nullptr && (!qpsk || lnbInfo != nullptr);
  if (!complete) ReleaseControlInterfaces();
  return complete;
}

}  // namespace kvdise::bda

// The BDA receiver: the process-wide owner of a BDA tuner's filter graph (own
// network provider, tuner, optional receiver component, own sink), of the
// tuner's control interfaces and of the vendor property tunnel. Every
// operation runs on the calling export's thread and talks only to the
// platform's BDA operations.
#pragma once

#include <cstdint>

#include "bda/bda_ref.h"
#include "kvdise/kvdise_device.h"

namespace kvdise::bda {

struct SinkTarget;

// ReceptionStandard: from the tuner's topology.
inline constexpr int32_t kStandardNone = 0;      // no QPSK, COFDM or QAM demodulator node
inline constexpr int32_t kStandardDvbS = 1;      // QPSK demodulator
inline constexpr int32_t kStandardDvbT = 2;      // COFDM demodulator
inline constexpr int32_t kStandardDvbC = 3;      // QAM demodulator
inline constexpr int32_t kStandardUnknown = -1;  // the tuner could not be looked up

inline constexpr uint32_t kMaxTuners = 10;
inline constexpr uint32_t kNameSize = 200;  // friendly names: 199 characters and a NUL
inline constexpr uint32_t kMaxTopologyEntries = 20;

struct TunerEntry {
  uint32_t ordinal;              // tuners accepted before this one in the same enumeration
  char friendlyName[kNameSize];  // NUL-terminated, letter case unchanged
  int32_t standard;              // ReceptionStandard 1, 2 or 3
  uint32_t position;             // position among the category's non-virtual devices where it
                                 // was found: what BuildGraph looks it up by
};

// Filter names in the graph.
inline constexpr char kNameNetworkProvider[] = "Network Provider";
inline constexpr char kNameNetworkProviderProbe[] = "Network Provider-2";
inline constexpr char kNameTunerSource[] = "BDA Source";
inline constexpr char kNameTunerProbe[] = "BDA Tuner";
inline constexpr char kNameReceiverComponent[] = "bda";
inline constexpr char kNameSink[] = "Parser";

class BdaReceiver {
 public:
  // Fields, each interface field one counted reference or empty.
  uint32_t graphReady = 0;  // 1 once table, graph, media control and capture builder were had
  uint32_t rotCookie = 0;   // the graph's running-object-table registration; 0 none
  Ref runningObjects = nullptr;
  Ref graph = nullptr;
  Ref mediaControl = nullptr;
  Ref captureBuilder = nullptr;  // bound to the graph; not used otherwise
  uint32_t built = 0;            // 1 from a successful BuildGraph until TearDownGraph
  int32_t standard = 0;          // ReceptionStandard of the last tuner lookup
  Ref signalStatistics = nullptr;
  Ref deviceControl = nullptr;
  Ref frequencyFilter = nullptr;
  Ref lnbInfo = nullptr;
  Ref demodulator = nullptr;  // may stay empty
  Ref networkProvider = nullptr;
  Ref tuner = nullptr;
  Ref receiverComponent = nullptr;  // may stay empty
  Ref sink = nullptr;
  Ref tunnelPin = nullptr;         // the tuner input pin of the vendor property set
  Ref tunnelProperties = nullptr;  // its property-set interface
  // Where this graph's sink writes (one holder's share); null while no graph stands.
  SinkTarget* sinkTarget = nullptr;
  // The tuner the built graph is for: its position and friendly name.
  uint32_t builtPosition = 0;
  char builtName[kNameSize] = {};

  // True while a graph stands for the tuner at `position` named `name`.
  bool BuiltFor(uint32_t position, const char* name) const;

  // ---- Graph builder
  // Fills up to min(capacity, 10) entries with the accepted tuners; returns
  // their count. The graph is empty again on return.
  uint32_t EnumerateTuners(TunerEntry* entries, uint32_t capacity);
  // Builds and runs the graph around the tuner at `position` whose friendly
  // name is `name`: S_OK, 1 when already built, else an error and an empty graph.
  HResult BuildGraph(uint32_t position, const char* name);
  // Stops the graph and drops everything in it; returns 0.
  uint32_t TearDownGraph();

  // ---- Private steps of the builder (public for their tests)
  // `name`: kNameSize bytes, in and out; empty stands for any name.
  HResult FindFilterInCategory(const platform::Guid& category, uint32_t position, char* name,
                               Ref* filter);
  // The ReceptionStandard; `filter` (may be null) receives the tuner for 1, 2 and 3.
  int32_t FindTuner(uint32_t position, char* name, Ref* filter);
  bool FindReceiverComponent(Ref tunerFilter, Ref* component);
  bool CollectControlInterfaces(Ref tunerFilter);
  HResult ConnectFilters(Ref upstream, uint32_t upstreamPin, Ref downstream, uint32_t downstreamPin,
                         bool direct);
  bool RegisterGraph();
  HResult StopGraph();
  bool RunGraph();
  bool RemoveAllFilters();

  // ---- Vendor property tunnel
  // True when the property call succeeded (S_FALSE included).
  bool SendTunnelCommand(uint32_t code, const void* input, uint32_t inputSize, void* output,
                         uint32_t outputSize, uint32_t* bytesReturned);
  HResult OpenTunnel();
  HResult TunnelReadDeviceInfo(KvDeviceInfoBlock* info);  // 240 bytes out
  HResult TunnelMotorCommand(const uint8_t block[16]);
  HResult TunnelLnbSettings(const uint8_t record[20]);

  // ---- Tune requests and signal (frequencies in kHz)
  HResult TuneDvbS(uint32_t frequency, uint32_t symbolRate, uint32_t lowOscillator,
                   uint32_t switchFrequency, uint32_t highOscillator, uint32_t polarisation,
                   uint32_t range, uint32_t modulationType);
  HResult TuneDvbT(uint32_t frequency, uint32_t bandwidthMhz);
  HResult TuneDvbC(uint32_t frequency, uint32_t symbolRate, uint32_t qamOrder);
  // 0 locked, 1 not locked within the time-out, E_FAIL without statistics.
  HResult WaitForLock(uint32_t timeoutMs);
  // Either pointer may be null; 0 when at least one reading succeeded.
  HResult ReadSignalStatistics(int32_t* strength, int32_t* quality);

  // Releases the graph objects (DestroyReceiver's second half).
  void ReleaseGraphObjects();

 private:
  void ReleaseControlInterfaces();
};

// A tuner's pin named exactly `name` (the last of several), or null.
Ref FindPinByName(Ref filter, const char* name);
// The pin of `direction` at `index` among the filter's pins of that direction, or null.
Ref FindPin(Ref filter, platform::PinDirection direction, uint32_t index);
// The tunnel probe on a candidate tuner: the property call's result, unchanged.
HResult ProbeTunnel(Ref tunerFilter);

// Construction; null only when the object itself cannot be allocated. With no
// graph objects to be had `graphReady` stays 0.
BdaReceiver* CreateReceiver();
// TearDownGraph, the graph objects' release, and the object's end.
void DestroyReceiver(BdaReceiver* receiver);

}  // namespace kvdise::bda

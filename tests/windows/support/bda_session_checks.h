// What the BDA suites read of a host's session with the fake tuner, whether
// the library is linked in or loaded as KvDise.dll: the graph's filters, the
// process's kernel handles and the tunnel records.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/fake_bda_registry.h"
// objbase.h defines "interface", which the simulated BDA world uses as a name.
#undef interface

namespace kvdise::wintest {

// The names under which the filters of `graph` were added; empty for null.
std::set<std::string> FilterNames(IFilterGraph* graph);

// The process's open kernel handles by type ("Thread", "Key", "Event", ...),
// found by asking each handle value: wine answers GetProcessHandleCount with 0.
std::map<std::string, int> HandlesByType();

// Registry keys wine 8 keeps open of every walk through a device category
// that holds devices (its class enumerator and the moniker taken from it).
int KeysWineKeepsPerCategoryWalk();

// The tunnel records the fake's input pin received with property code `code`.
std::vector<FakeTunnelRecord> RecordsWithCode(uint32_t code);

// epLockChannel(11778, 27500, 1, 0, 0, 10600, 9750, 20) on a DVB-S tuner, as
// its control nodes record it.
extern const char kSatelliteTuneCalls[];

// The two tunnel records of epSetBDALNB(1, 2, 0x03040506, 4, 5, 6, 7), byte
// for byte.
void ExpectLnbRecordsOfSampleCall();

// StopMotor's tunnel record, byte for byte.
void ExpectStopMotorRecord();

}  // namespace kvdise::wintest

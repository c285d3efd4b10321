// What the fake tuner shares between its objects and the test: the call
// log, the tunnel records, the stream still to deliver and the tuner's graph.
#pragma once

#include <strmif.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_bda.h"

namespace fake_bda {

void Log(const std::string& line);
void LogF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RecordTunnel(const FakeTunnelRecord& record);
// Takes up to `room` bytes of the queued stream; 0 when none waits.
uint32_t TakeStream(uint8_t* target, uint32_t room);
uint32_t PendingStream();
// The graph a tuner joined last (null once it left): the test reads the
// graph's filters through it, the graph being the library's own.
void NoteTunerGraph(IFilterGraph* graph);

}  // namespace fake_bda

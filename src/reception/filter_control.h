// Starting and stopping the data pump.
#pragma once

#include <cstdint>

namespace kvdise::reception {

// True while a pump thread is recorded.
bool PumpRecorded();

// Ends a recorded pump (stop flag, bounded wait, termination) and forgets it;
// nothing happens without one. Leaves the PID assignments alone.
void EndPump();

// 0 stopped; 1 without a context or when the family's handles are missing.
// Ends the pump and clears every PID assignment and the buffer pool.
uint32_t StopFilter();

// Test-only: forget the pump thread.
void ResetFilterControlState();

}  // namespace kvdise::reception

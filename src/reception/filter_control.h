// Starting and stopping the data pump.
#pragma once

#include <cstdint>

namespace kvdise::reception {

inline constexpr uint32_t kPumpEndWait = 1000;  // ms StopFilter waits before terminating
inline constexpr int kRestartPolls = 50;        // ReStartFilter: 50 x 100 ms
inline constexpr uint32_t kRestartPollInterval = 100;

// True while a pump thread is recorded.
bool PumpRecorded();

// Ends a recorded pump (stop flag, bounded wait, termination) and forgets it;
// nothing happens without one. Leaves the PID assignments alone.
void EndPump();

// 0 started or already running; 1 without a context, with the family's
// handles missing (last error 21) or when the thread cannot start (30).
uint32_t StartFilter();

// 0 stopped; 1 without a context or when the family's handles are missing.
// Ends the pump and clears every PID assignment and the buffer pool.
uint32_t StopFilter();

// 0 restarted (or, when the pump does not take the restart within 5 s,
// stopped); 1 without a context or handles.
uint32_t ReStartFilter();

// Test-only: forget the pump thread.
void ResetFilterControlState();

}  // namespace kvdise::reception

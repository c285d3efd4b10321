// The library's process-wide state as a whole.
#pragma once

namespace kvdise::api {

// What the loader's process-attach notification does: the current record
// becomes BDA receiver 0. Runs once per process, never on thread notifications.
void OnProcessAttach();

// What the loader's process-detach notification does when the library is
// unloaded from a process that goes on: a BDA graph still standing (a host
// that never released it, or a failed InitDise_bak) is taken down before the
// code of its sink filter goes with the library, and its ring is freed.
void OnProcessDetach();

// Test-only: back to "just loaded" (nothing is closed; install a fresh
// platform first).
void ResetProcessState();

// Test-only: closes the connection and frees the BDA receiver, so that a test
// leaves nothing open behind it.
void ReleaseEverythingForTest();

}  // namespace kvdise::api

// The library's process-wide state as a whole.
#pragma once

namespace kvdise::api {

// What the loader's process-attach notification does: the current record
// becomes BDA receiver 0. Runs once per process, never on thread notifications.
void OnProcessAttach();

// Test-only: back to "just loaded" (nothing is closed; install a fresh
// platform first).
void ResetProcessState();

// Test-only: closes the connection and frees the BDA receiver, so that a test
// leaves nothing open behind it.
void ReleaseEverythingForTest();

}  // namespace kvdise::api

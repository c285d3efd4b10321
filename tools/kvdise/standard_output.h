// Standard output as the tool's verbs write it: a write that failed (a full
// disk, /dev/full, a closed descriptor) is remembered with its reason, so
// that a verb writing in a loop can stop and the tool's last check can say
// why it fails.
#pragma once

#include <cstdio>
#include <string>

namespace kvdise::cli {

// Routes stdout through a stream that keeps the reason of its first failed
// write (main() calls it before anything is written).
void WatchStandardOutput();

// The standard output stream as the C library opened it, for libedit, which
// needs a stream with a descriptor (the watching stream has none).
std::FILE* UnwatchedStandardOutput();

// True once a write to standard output failed.
bool StandardOutputFailed();

// Flushes standard output; when any write to it failed, says
// "kvdise: write error: REASON" on stderr and turns a successful `code` into
// 1 (an interrupted or failed run keeps its own code).
int FinishStandardOutput(int code);

}  // namespace kvdise::cli

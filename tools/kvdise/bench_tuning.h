// What the bench's tuners receive, for help texts.
#pragma once

namespace kvdise::cli {

const char* BenchLineUpSummary();

}  // namespace kvdise::cli

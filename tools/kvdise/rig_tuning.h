// What the rig's tuners receive, for help texts.
#pragma once

namespace kvdise::cli {

const char* RigLineUpSummary();

}  // namespace kvdise::cli

// Lines from standard input for the shell's scripts and the CI dialogue.
// One reader for the whole process, so that a verb run by a shell script
// reads the lines after its own; a wait for the next line ends as soon as
// Ctrl-C or SIGTERM is seen (interrupt.h), without losing what was read.
#pragma once

#include <string>

namespace kvdise::cli {

enum class LineRead { Line, End, Interrupted };

// The next line without its end ("\n" or "\r\n"); a last line without an
// end still counts. With `interruptible` (under an InterruptGuard) Ctrl-C
// ends the wait with Interrupted.
LineRead ReadStdinLine(std::string* line, bool interruptible);

}  // namespace kvdise::cli

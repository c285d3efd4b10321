/*
 * Switches echo off on construction and puts the saved local flags back on destruction, but only
 * if the switch succeeded. The destructor reads the mode afresh, so changes made meanwhile to the
 * other settings survive.
 */
#include "terminal_echo.h"

#include <termios.h>
#include <unistd.h>

namespace kvdise::cli {

EchoOff::EchoOff() {
  termios mode = {};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return;
  saved_ = mode.c_lflag;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  active_ = tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
}

EchoOff::~EchoOff() {
  termios mode = {};
  if (!active_ || tcgetattr(STDIN_FILENO, &mode) != 0) return;
  mode.c_lflag = static_cast<tcflag_t>(saved_);
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

}  // namespace kvdise::cli

// Typing that the terminal does not show (a CI module's PIN): while an
// EchoOff lives, standard input's echo is off when it is a terminal.
#pragma once

namespace kvdise::cli {

class EchoOff {
 public:
  EchoOff();
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // False when standard input is no terminal (nothing was changed).
  bool active() const { return active_; }

 private:
  bool active_ = false;
  unsigned long saved_ = 0;  // the terminal's mode before
};

}  // namespace kvdise::cli

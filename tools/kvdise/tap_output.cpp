/*
 * Creates a TAP interface through /dev/net/tun, configures it through a short-lived socket, then
 * writes frames to it. Open ends either with a usable descriptor in fd_ or with -1 there and the
 * reason in error_. Write and Close test for that -1, so both do nothing without an interface, and
 * Close may be called repeatedly.
 */
#include "tap_output.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvdise::cli {
namespace {

// Reads errno, so it has to run before Close or another system call can change it.
std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

TapOutput::~TapOutput() { Close(); }

bool TapOutput::Open(const std::string& name, const uint8_t* mac) {
  if (name.empty() || name.size() >= IFNAMSIZ) {
    error_ = "a TAP interface name has 1 to " + std::to_string(IFNAMSIZ - 1) + " characters";
    return false;
  }
  fd_ = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = Reason("cannot open /dev/net/tun");
    return false;
  }
  ifreq request{};
  request.ifr_flags = IFF_TAP | IFF_NO_PI;  // bare Ethernet frames
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd_, TUNSETIFF, &request) != 0) {
    error_ = Reason("cannot create or open the TAP interface " + name);
    Close();
    return false;
  }
  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq address{};
  // TUNSETIFF writes the interface's real name back into `request` (a name such as "tap%d" gets
  // its number there), so the later requests copy it from there and not from `name`.
  std::memcpy(address.ifr_name, request.ifr_name, IFNAMSIZ);
  address.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  std::memcpy(address.ifr_hwaddr.sa_data, mac, 6);
  ifreq flags{};
  std::memcpy(flags.ifr_name, request.ifr_name, IFNAMSIZ);
  bool ok = control >= 0 && ioctl(control, SIOCSIFHWADDR, &address) == 0;
  if (!ok) error_ = Reason("cannot set the hardware address of " + name);
  if (ok) {
    // The current flags are read first so that IFF_UP is added to them instead of replacing them.
    ok = ioctl(control, SIOCGIFFLAGS, &flags) == 0;
    flags.ifr_flags |= IFF_UP;
    ok = ok && ioctl(control, SIOCSIFFLAGS, &flags) == 0;
    if (!ok) error_ = Reason("cannot bring " + name + " up");
  }
  if (control >= 0) close(control);
  if (!ok) Close();
  return ok;
}

void TapOutput::Write(const uint8_t* frame, uint32_t length) {
  if (fd_ < 0) return;
  // The interface takes one frame per write, whole or not at all.
  ssize_t n;
  do {
    n = write(fd_, frame, length);
  } while (n < 0 && errno == EINTR);
  // A short write counts as refused too, so a call with an open interface raises exactly one of
  // the two counters.
  if (n == static_cast<ssize_t>(length)) {
    ++frames_;
  } else {
    ++refused_;
  }
}

void TapOutput::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace kvdise::cli

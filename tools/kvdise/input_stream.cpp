#include "input_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interrupt.h"

namespace kvdise::cli {
namespace {

constexpr int kWaitSliceMs = 100;  // how soon a cancel is seen while the input is idle
constexpr const char* kUdpScheme = "udp://";

// Closes the descriptor at the end of its life only if it is owned; standard input is not, and
// stays open for the process.
struct Descriptor {
  explicit Descriptor(int f, bool owned) : fd(f), own(owned) {}
  ~Descriptor() {
    if (own) close(fd);
  }
  int fd;
  bool own;
};

// Waits for bytes in slices; 0 on cancel, at the end, or when a UDP input
// stays silent past its waits.
sim::SimBroadcastSource::Reader ReaderOf(std::shared_ptr<Descriptor> d, bool datagrams,
                                         UdpWaits waits, std::shared_ptr<std::atomic<bool>> cancel,
                                         std::shared_ptr<std::atomic<bool>> unheard) {
  auto heard = std::make_shared<bool>(false);
  auto opened = std::chrono::steady_clock::now();
  return [d, datagrams, waits, cancel, unheard, heard, opened](uint8_t* buffer,
                                                               size_t size) -> size_t {
    const auto since = std::chrono::steady_clock::now();
    const auto waited = [](std::chrono::steady_clock::time_point from) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - from)
          .count();
    };
    while (!*cancel) {
      if (datagrams && !*heard && waits.firstMs != 0 && waited(opened) >= waits.firstMs) {
        *unheard = true;
        return 0;
      }
      if (datagrams && *heard && waits.idleMs != 0 && waited(since) >= waits.idleMs) return 0;
      pollfd p{d->fd, POLLIN, 0};
      const int ready = poll(&p, 1, kWaitSliceMs);
      if (ready < 0 && errno != EINTR) return 0;
      if (ready <= 0) continue;
      const ssize_t n = datagrams ? recv(d->fd, buffer, size, 0) : read(d->fd, buffer, size);
      if (n > 0) {
        *heard = true;
        return static_cast<size_t>(n);
      }
      if (n == 0 && !datagrams) return 0;  // end of file
      if (n < 0 && errno != EINTR && errno != EAGAIN) return 0;
    }
    return 0;
  };
}

// Reads a regular file to its end; 0 on cancel, at the end, or on an error.
sim::SimBroadcastSource::Reader FileReaderOf(std::shared_ptr<Descriptor> d,
                                             std::shared_ptr<std::atomic<bool>> cancel) {
  return [d, cancel](uint8_t* buffer, size_t size) -> size_t {
    while (!*cancel) {
      const ssize_t n = read(d->fd, buffer, size);
      // At the end of the file read gives 0, which passes straight through as the reader's end
      // mark.
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return 0;
    }
    return 0;
  };
}

// "udp://HOST:PORT" split; false when it has no port part.
bool SplitUdp(const std::string& address, std::string* host, std::string* port) {
  const std::string rest = address.substr(std::strlen(kUdpScheme));
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return false;
  *host = rest.substr(0, colon);
  *port = rest.substr(colon + 1);
  return true;
}

int OpenUdp(const std::string& address) {
  std::string host, port;
  SplitUdp(address, &host, &port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;  // the port was checked: digits only
  addrinfo* found = nullptr;
  const int lookup =
      getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    std::fprintf(stderr, "kvdise: %s: %s\n", address.c_str(), gai_strerror(lookup));
    return -1;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0;
  if (ok) {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const int buffer = 8 << 20;  // a burst at line rate while the ring is full
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // A multicast group is joined and received on any interface.
    if (IN_MULTICAST(ntohl(in->sin_addr.s_addr))) {
      sockaddr_in any = *in;
      any.sin_addr.s_addr = htonl(INADDR_ANY);
      ok = bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
      ip_mreq group{};
      group.imr_multiaddr = in->sin_addr;
      group.imr_interface.s_addr = htonl(INADDR_ANY);
      ok = ok && setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
    } else {
      ok = bind(fd, found->ai_addr, found->ai_addrlen) == 0;
    }
  }
  const int error = errno;
  freeaddrinfo(found);
  if (!ok) {
    std::fprintf(stderr, "kvdise: cannot receive on %s: %s\n", address.c_str(),
                 std::strerror(error));
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string UdpSourceProblem(const std::string& source) {
  if (source.rfind(kUdpScheme, 0) != 0) return "";
  std::string host, port;
  if (!SplitUdp(source, &host, &port)) return source + ": give udp://HOST:PORT";
  // Decimal digits only: no service names, and nothing that wraps past 65535.
  const bool digits =
      !port.empty() && port.size() <= 5 &&
      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long number = digits ? std::strtol(port.c_str(), nullptr, 10) : 0;
  if (number < 1 || number > 65535) return source + ": port must be 1–65535";
  return "";
}

bool OpenInput(const std::string& source, const UdpWaits& waits,
               std::shared_ptr<std::atomic<bool>> cancel, InputStream* input) {
  if (source.rfind(kUdpScheme, 0) == 0) {
    const int fd = OpenUdp(source);
    if (fd < 0) return false;
    // Said whether or not stderr is a terminal: a silent sender looks like a hang.
    std::fprintf(stderr, "kvdise: waiting for the first datagram on %s\n", source.c_str());
    input->reader =
        ReaderOf(std::make_shared<Descriptor>(fd, true), true, waits, cancel, input->unheard);
    return true;
  }
  const bool standardInput = source == "-";
  if (standardInput && fcntl(STDIN_FILENO, F_GETFD) < 0) {
    std::fprintf(stderr, "kvdise: standard input is closed\n");
    return false;
  }
  int fd = STDIN_FILENO;
  // A FIFO's open waits for a writer; an interrupt ends that wait.
  while (!standardInput && (fd = open(source.c_str(), O_RDONLY | O_CLOEXEC)) < 0 &&
         errno == EINTR && !Interrupted()) {
  }
  if (fd < 0) {
    if (errno == EINTR) return false;
    std::fprintf(stderr, "kvdise: cannot open %s: %s\n", source.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    input->device = st.st_dev;
    input->inode = st.st_ino;
    input->isFile = S_ISREG(st.st_mode);
  }
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "kvdise: cannot read %s: it is a directory\n", source.c_str());
    if (!standardInput) close(fd);
    return false;
  }
  auto descriptor = std::make_shared<Descriptor>(fd, !standardInput);
  if (input->isFile) {
    // A file never keeps a read waiting: no poll before each, and the kernel
    // reads ahead for a front-to-back pass.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    input->reader = FileReaderOf(std::move(descriptor), cancel);
    return true;
  }
  input->reader = ReaderOf(std::move(descriptor), false, UdpWaits{}, cancel, input->unheard);
  return true;
}

}  // namespace kvdise::cli

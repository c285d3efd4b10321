/*
 * Turns a source name into a reader callback that fills a buffer and returns the byte count, with
 * 0 as the end. OpenInput chooses the path: a UDP socket from OpenUdp, a regular file read
 * directly, or another descriptor such as a pipe read after polling. The reader shares ownership
 * of the descriptor and the cancel flag with its copies, so an opened descriptor is closed when
 * the last copy goes.
 */
#include "input_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvdise::cli {
namespace {

constexpr int kWaitSliceMs = 100;  // how soon a cancel is seen while the input is idle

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

// Waits for bytes in slices; 0 on cancel, on the end, or after `idleMs` of
// silence once something arrived (`idleMs` 0: no such end).
sim::SimBroadcastSource::Reader ReaderOf(std::shared_ptr<Descriptor> d, bool datagrams,
                                         uint32_t idleMs,
                                         std::shared_ptr<std::atomic<bool>> cancel) {
  // Shared rather than local to the callback, so that it lasts from one read to the next and
  // across copies of the reader.
  auto heard = std::make_shared<bool>(false);
  return [d, datagrams, idleMs, cancel, heard](uint8_t* buffer, size_t size) -> size_t {
    uint32_t silentMs = 0;
    while (!*cancel) {
      pollfd p{d->fd, POLLIN, 0};
      const int ready = poll(&p, 1, kWaitSliceMs);
      if (ready < 0 && errno != EINTR) return 0;
      if (ready <= 0) {
        // Silence is counted in whole slices and starts from 0 on each call, so a limit of 250 ms
        // ends the input after three slices, about 300 ms.
        silentMs += kWaitSliceMs;
        if (datagrams && *heard && idleMs != 0 && silentMs >= idleMs) return 0;
        continue;
      }
      // One recv takes one datagram, and what does not fit in the buffer is lost, so the caller's
      // buffer must hold the largest one expected.
      const ssize_t n = datagrams ? recv(d->fd, buffer, size, 0) : read(d->fd, buffer, size);
      if (n > 0) {
        *heard = true;
        return static_cast<size_t>(n);
      }
      // An empty datagram is valid and also gives 0, so only a stream ends here; for UDP the loop
      // waits on.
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

// Returns a bound IPv4 socket that the caller must close, or -1 after a message.
int OpenUdp(const std::string& address) {
  const std::string rest = address.substr(std::strlen("udp://"));
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "kvdise: %s: give udp://HOST:PORT\n", address.c_str());
    return -1;
  }
  const std::string host = rest.substr(0, colon), port = rest.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE;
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
    // 8 << 20 is 8388608 bytes. The result is not checked: the system may grant less, and
    // reception goes on with that.
    const int buffer = 8 << 20;  // a burst at line rate while the ring is full
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // A multicast group is joined and received on any interface.
    if (IN_MULTICAST(ntohl(in->sin_addr.s_addr))) {
      // The copy keeps the port and replaces only the address; the group itself goes into the
      // membership request.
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
  // Saved at once, because freeaddrinfo may change errno before the message is printed.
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

bool OpenInput(const std::string& source, uint32_t udpIdleMs,
               std::shared_ptr<std::atomic<bool>> cancel, InputStream* input) {
  if (source.rfind("udp://", 0) == 0) {
    const int fd = OpenUdp(source);
    if (fd < 0) return false;
    input->reader = ReaderOf(std::make_shared<Descriptor>(fd, true), true, udpIdleMs, cancel);
    return true;
  }
  const bool standardInput = source == "-";
  const int fd = standardInput ? STDIN_FILENO : open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "kvdise: cannot open %s: %s\n", source.c_str(), std::strerror(errno));
    return false;
  }
  // Zeroed, so that if fstat fails the directory test below is false and the input is treated as a
  // stream.
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    input->device = st.st_dev;
    input->inode = st.st_ino;
    input->isFile = S_ISREG(st.st_mode);
  }
  // Opening a directory for reading succeeds, so it has to be refused here. No Descriptor owns fd
  // yet, hence the close by hand.
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "kvdise: cannot read %s: it is a directory\n", source.c_str());
    if (!standardInput) close(fd);
    return false;
  }
  auto descriptor = std::make_shared<Descriptor>(fd, !standardInput);
  // Standard input redirected from a regular file takes this path too.
  if (input->isFile) {
    // A file never keeps a read waiting: no poll before each, and the kernel
    // reads ahead for a front-to-back pass.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    input->reader = FileReaderOf(std::move(descriptor), cancel);
    return true;
  }
  input->reader = ReaderOf(std::move(descriptor), false, 0, cancel);
  return true;
}

}  // namespace kvdise::cli

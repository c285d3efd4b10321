#include "sim/sim_broadcast_source.h"

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>

namespace kvdise::sim {
namespace {

constexpr size_t kReadBlock = 188 * 348;  // about 64 KB of packets
// As fast as the pump takes them, the bytes are read straight into the ring,
// up to this much at a time: few reads, and the pump scans each while it is
// still in the cache.
constexpr uint32_t kFillBlock = 256u << 10;

}  // namespace

SimBroadcastSource::Reader SimBroadcastSource::FromBytes(
    std::shared_ptr<const std::vector<uint8_t>> bytes, uint32_t loops) {
  auto offset = std::make_shared<size_t>(0);
  auto left = std::make_shared<uint32_t>(loops);
  return [bytes, offset, left](uint8_t* buffer, size_t size) -> size_t {
    if (*offset == bytes->size()) {
      if (*left <= 1 || bytes->empty()) return 0;
      --*left;
      *offset = 0;
    }
    const size_t n = std::min(size, bytes->size() - *offset);
    std::memcpy(buffer, bytes->data() + *offset, n);
    *offset += n;
    return n;
  };
}

SimBroadcastSource::Reader SimBroadcastSource::FromFile(const std::string& path) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  std::shared_ptr<std::FILE> holder(file, [](std::FILE* f) {
    if (f != stdin) std::fclose(f);
  });
  return
      [holder](uint8_t* buffer, size_t size) { return std::fread(buffer, 1, size, holder.get()); };
}

#if defined(_WIN32)
// The Windows build's simulated bench plays files and memory only.
SimBroadcastSource::Reader SimBroadcastSource::FromUdp(const std::string&, uint32_t) {
  return nullptr;
}
#else
SimBroadcastSource::Reader SimBroadcastSource::FromUdp(const std::string& address,
                                                       uint32_t idleMs) {
  constexpr const char* kScheme = "udp://";
  if (address.rfind(kScheme, 0) != 0) return nullptr;
  const std::string rest = address.substr(std::strlen(kScheme));
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return nullptr;
  const std::string host = rest.substr(0, colon);
  const std::string port = rest.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0) {
    return nullptr;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  bool ok = fd >= 0;
  if (ok) {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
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
  freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  std::shared_ptr<int> socket(new int(fd), [](int* s) {
    close(*s);
    delete s;
  });
  auto heard = std::make_shared<bool>(false);
  return [socket, heard, idleMs](uint8_t* buffer, size_t size) -> size_t {
    for (;;) {
      pollfd p{*socket, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(idleMs));
      if (ready <= 0) {
        if (*heard) return 0;
        continue;  // still waiting for the first datagram
      }
      const ssize_t n = recv(*socket, buffer, size, 0);
      if (n > 0) {
        *heard = true;
        return static_cast<size_t>(n);
      }
    }
  };
}
#endif

SimBroadcastSource::SimBroadcastSource(SimReceiveRing& ring, Reader reader, uint64_t bitsPerSecond)
    : ring_(ring), reader_(std::move(reader)), bitsPerSecond_(bitsPerSecond) {}

SimBroadcastSource::~SimBroadcastSource() { Stop(); }

void SimBroadcastSource::Start() {
  thread_ = std::thread([this] { Run(); });
}

void SimBroadcastSource::Stop() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

void SimBroadcastSource::Run() {
  if (bitsPerSecond_ == 0) {
    while (!cancel_) {
      const size_t n = ring_.FillFrom(reader_, kFillBlock, cancel_);
      if (n == 0) break;
      bytesRead_ += n;
    }
    finished_ = true;
    return;
  }
  std::vector<uint8_t> block(kReadBlock);
  const auto start = std::chrono::steady_clock::now();
  uint64_t sent = 0;
  while (!cancel_) {
    const size_t n = reader_(block.data(), block.size());
    if (n == 0) break;
    bytesRead_ += n;
    // Real time: the bytes are due when the bitrate says; then they go in
    // whether the ring has room or not.
    for (size_t at = 0; at < n && !cancel_;) {
      const size_t piece = std::min<size_t>(n - at, 188 * 7);
      const auto due =
          start + std::chrono::nanoseconds((sent + piece) * 8ull * 1000000000ull / bitsPerSecond_);
      std::this_thread::sleep_until(due);
      ring_.Write(block.data() + at, static_cast<uint32_t>(piece));
      sent += piece;
      at += piece;
    }
  }
  finished_ = true;
}

}  // namespace kvdise::sim

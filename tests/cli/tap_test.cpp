// receive --tap: the frames enter the kernel's IP stack. The test runs its
// body again in a network namespace of its own (unshare -n), with a TAP
// interface and addresses that exist only there, and receives the stream's
// UDP datagrams on an ordinary socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cli_run.h"
#include "sim/mpe_stream_generator.h"

namespace kvdise::testing {
namespace {

// Splits one binary into two roles: unset, the outer test re-executes the program; set, Body does
// the real work. Each of the two tests skips itself in the other's role.
constexpr const char* kInside = "KVDISE_TAP_TEST_INSIDE";
constexpr const char* kTap = "kvtap0";
constexpr uint32_t kTapAddress = 0x0A4D0001;  // 10.77.0.1, inside the namespace only
constexpr uint16_t kPort = 5000;
constexpr sim::MacAddress kMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// Returns what the command wrote to stdout, so a caller that wants stderr too puts 2>&1 into the
// command. The status is the raw value from pclose, 0 for a clean exit; when popen fails it keeps
// what the caller put there, which is why the caller starts with -1.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    *status = pclose(p);
  }
  return out;
}

TEST(TapTest, DatagramsReachAUdpSocketThroughTheTapInterface) {
  if (std::getenv(kInside) != nullptr) GTEST_SKIP() << "the body runs inside the namespace";
  char self[4096] = {};
  // readlink writes no terminator, so the zeroed buffer and the length one short of its size keep
  // the path a C string.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The filter leaves one test in the inner process, so the "1 test" of its summary can be matched
  // below. The redirection covers unshare as well, which brings its own error text into the
  // output.
  const std::string body =
      std::string("env ") + kInside + "=1 '" + self + "' --gtest_filter=TapTest.Body 2>&1";
  int status = -1;
  // As root a network namespace alone; otherwise inside a user namespace too.
  std::string out = Shell("unshare -n " + body, &status);
  // The "[ RUN" marker shows that the inner test started. A failure without it came from unshare,
  // so only then is the user namespace tried; a body that ran and failed is not repeated.
  if (status != 0 && out.find("[ RUN") == std::string::npos)
    out = Shell("unshare -rn " + body, &status);
  if (out.find("[ RUN") == std::string::npos) {
    GTEST_SKIP() << "no network namespace can be made here (unshare -n / -rn): " << out;
  }
  // A skipped test still exits with 0 but is not counted as passed, so without this check a
  // machine that has no TAP would fail at the last expectation.
  if (out.find("[  SKIPPED ] 1 test") != std::string::npos) GTEST_SKIP() << out;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// A persistent TAP interface with 10.77.0.1/24, up; false when the kernel or
// the rights allow none.
bool MakeTap(std::string* why) {
  const int tun = open("/dev/net/tun", O_RDWR);
  if (tun < 0) {
    *why = std::string("/dev/net/tun: ") + std::strerror(errno);
    return false;
  }
  ifreq request{};
  // TAP carries whole Ethernet frames, and IFF_NO_PI leaves out the packet information header the
  // kernel would otherwise put before each one.
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::strncpy(request.ifr_name, kTap, IFNAMSIZ - 1);
  // Persistence keeps the interface alive after the descriptor is closed, so the receive run can
  // attach to it by name later.
  const bool made = ioctl(tun, TUNSETIFF, &request) == 0 && ioctl(tun, TUNSETPERSIST, 1) == 0;
  if (!made) *why = std::string("TUNSETIFF: ") + std::strerror(errno);
  close(tun);
  if (!made) return false;
  const int control = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq address{};
  std::strncpy(address.ifr_name, kTap, IFNAMSIZ - 1);
  auto* in = reinterpret_cast<sockaddr_in*>(&address.ifr_addr);
  in->sin_family = AF_INET;
  in->sin_addr.s_addr = htonl(kTapAddress);
  bool ok = ioctl(control, SIOCSIFADDR, &address) == 0;
  // The address and the netmask share a union in ifreq, so the same pointer now fills in the mask,
  // here /24. It follows the address because setting an address also gives it a default mask.
  in->sin_addr.s_addr = htonl(0xFFFFFF00);
  ok = ok && ioctl(control, SIOCSIFNETMASK, &address) == 0;
  ifreq flags{};
  std::strncpy(flags.ifr_name, kTap, IFNAMSIZ - 1);
  // The current flags are read first so that IFF_UP is added to them instead of replacing them.
  ok = ok && ioctl(control, SIOCGIFFLAGS, &flags) == 0;
  flags.ifr_flags |= IFF_UP;
  ok = ok && ioctl(control, SIOCSIFFLAGS, &flags) == 0;
  if (!ok) *why = std::string("configuring the TAP: ") + std::strerror(errno);
  close(control);
  return ok;
}

TEST(TapTest, Body) {
  if (std::getenv(kInside) == nullptr) GTEST_SKIP() << "runs inside the namespace only";
  std::string why;
  if (!MakeTap(&why)) GTEST_SKIP() << "no TAP interface here: " << why;
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(kTapAddress);
  bound.sin_port = htons(kPort);
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0)
      << std::strerror(errno);
  const int buffer = 4 << 20;
  setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  timeval wait{5, 0};
  setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  sim::MpeStreamGenerator gen;
  for (int i = 0; i < 40; ++i)
    gen.AddDatagram(0x200, kMac, kTapAddress, kPort, 28 + (i * 97) % 1400);
  ScratchDir dir;
  const std::string ts = dir.Path("tap.ts");
  {
    const std::vector<uint8_t> stream = gen.Finish();
    std::ofstream(ts, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), stream.size());
  }
  const CliResult r = RunCli({"receive", "--input", ts, "--tap", kTap});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("40 to " + std::string(kTap)), std::string::npos) << r.out;
  // Paced unless --rate says otherwise, and the summary says why.
  EXPECT_NE(r.out.find("past " + std::string(kTap) +
                       " the kernel drops what a receiving socket cannot take in time (played "
                       "at 20000000 bit/s"),
            std::string::npos)
      << r.out;
  for (const sim::CarriedDatagram& d : gen.datagrams()) {
    std::vector<uint8_t> payload(65536);
    const ssize_t n = recv(udp, payload.data(), payload.size(), 0);
    ASSERT_GE(n, 0) << "datagram missing: " << std::strerror(errno);
    payload.resize(static_cast<size_t>(n));
    EXPECT_EQ(payload, std::vector<uint8_t>(d.datagram.begin() + 28, d.datagram.end()));
  }
  close(udp);
}

}  // namespace
}  // namespace kvdise::testing

// The device server of the test bridge: the simulated devices of a scene,
// serving the bridge driver's device objects. It runs in the test host, the
// process that also loads KvDise.dll, so the receive rings the simulated
// drivers hand out are memory of the DLL's own process, as a real driver's
// mapped ring would be.
//
// Every create, close and device-control request that KvDise.dll makes on the
// driver's devices arrives here and goes to the scene's simulated platform
// under the same path, so the scene's records and fault injection hold. A
// reply can also be made late, withheld, or replaced by any status.
#pragma once

#include "platform/win32/windows_api.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_protocol.h"
#include "sim/sim_platform.h"

namespace kvdise::bridge {

// NTSTATUS values the tests give as replies.
inline constexpr uint32_t kStatusSuccess = 0x00000000;
inline constexpr uint32_t kStatusUnsuccessful = 0xC0000001;      // error 31
inline constexpr uint32_t kStatusInvalidParameter = 0xC000000D;  // error 87
inline constexpr uint32_t kStatusDeviceNotReady = 0xC00000A3;    // error 21

// How the server answers one request code on one device.
struct ReplyRule {
  uint32_t delayMs = 0;  // answer this much later (the thread waits; others serve)
  bool never = false;    // keep the request; it ends only when its caller cancels it
  bool fixedStatus = false;
  uint32_t status = 0;  // with fixedStatus: complete with this status and no output
};

class DeviceServer {
 public:
  explicit DeviceServer(sim::SimPlatform& os);
  ~DeviceServer();
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  // True when the bridge driver is there and this server is attached to it.
  bool attached() const { return control_ != INVALID_HANDLE_VALUE; }

  // Creates the driver's device objects for the scene's devices as it is now
  // (and removes the others); the NIC's interface is on when the scene lists it.
  bool Publish();

  // `path` as KvDise.dll opens it ("\\.\zvvid", or the NIC's interface path
  // of the scene).
  void SetReply(const std::string& path, uint32_t code, const ReplyRule& rule);

  // The next request a server thread takes is made by a thread that takes
  // part in the scene's virtual time and waits in the kernel meanwhile: the
  // server thread stands in for it while it handles the request, so that a
  // simulated driver that holds it outside virtual time (a stall) holds the
  // caller's part, as it would if the caller ran the driver itself.
  void LendCallersTime() { lentTime_.fetch_add(1); }

  // The driver sets no cancel routine for requests with `code` (0: for none),
  // as a driver that cannot cancel them.
  bool SetUncancellable(uint32_t code);
  // Answers every withheld request now with `status`, and as many 0xEE bytes
  // as its caller's output buffer holds.
  void AnswerHeld(uint32_t status);

  // Requests withheld by a `never` rule, and those whose caller cancelled them.
  int held() const { return held_; }
  std::vector<uint32_t> cancelled_codes() const;
  // Opens as the driver saw them: path and the create's share access and
  // options (the device host passes no access mask or attributes).
  struct OpenSeen {
    std::string path;
    uint32_t share;
    uint32_t options;
  };
  std::vector<OpenSeen> opens_seen() const;
  // The access mask and attributes of the next create: the device host
  // passes neither to the driver, so an opener that knows them says so.
  void ExpectOpen(uint32_t access, uint32_t attributes);
  void ForgetExpectedOpen();
  // Creates and closes handled so far, and whether the simulated device took
  // the last create (the device host opens every handle before we hear of it).
  // A platform that opens one device at a time can wait for them.
  uint64_t creates_handled() const { return createsHandled_; }
  // Waits until every create and close the driver has told so far is
  // handled (the device host tells them in turn, and server threads handle
  // them side by side); false when that does not come.
  bool AwaitNotes();
  uint64_t closes_handled() const { return closesHandled_; }
  bool last_create_taken() const { return lastCreateTaken_; }

 private:
  struct Open {
    platform::DeviceHandle simulated;
    uint32_t device;
  };

  void Serve();
  void Handle(const BridgeMessage& message, BridgeAnswer* answer);
  void OnCreate(const BridgeMessage& message);
  void OnClose(const BridgeMessage& message);
  bool OnControl(const BridgeMessage& message, BridgeAnswer* answer);  // false: no answer now
  bool SendAnswer(const BridgeAnswer& answer);
  bool TakeLentTime();
  // Messages are handled by several threads: a request or close may be taken
  // while its open's create is still being handled. Waits for the open; false
  // when it does not come (mutex_ held through `lock`).
  bool WaitForOpen(std::unique_lock<std::mutex>& lock, uint32_t file);
  std::string PathOf(uint32_t device) const;

  sim::SimPlatform& os_;  // the scene's simulated platform
  HANDLE control_ = INVALID_HANDLE_VALUE;
  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  std::map<uint32_t, Open> opens_;  // by the driver's open number
  std::map<std::pair<std::string, uint32_t>, ReplyRule> rules_;
  struct Held {
    uint32_t code;
    uint32_t outputSize;
  };
  std::map<uint32_t, Held> heldRequests_;  // by request id
  std::vector<uint32_t> cancelledCodes_;
  std::vector<OpenSeen> opensSeen_;
  std::atomic<int> held_{0};
  std::atomic<int> lentTime_{0};  // requests whose callers' part in virtual time is lent
  std::atomic<uint64_t> createsHandled_{0};
  std::atomic<uint64_t> closesHandled_{0};
  std::atomic<bool> lastCreateTaken_{false};
  bool expectedOpen_ = false;  // under mutex_
  uint32_t expectedAccess_ = 0;
  uint32_t expectedAttributes_ = 0;
};

}  // namespace kvdise::bridge

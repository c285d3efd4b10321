#include "platform/win32/windows_api.h"

#include "bridge/bridged_platform.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "sim/scene.h"

namespace kvdise::bridge {
namespace {

using namespace kvdise::platform;

// How long an open or close waits for the server to have handled it.
constexpr auto kServerTurn = std::chrono::seconds(5);
constexpr uint32_t kAttributeNormal = 0x80;

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + kServerTurn;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// An interface set of the real SetupAPI, or the scene's own when the scene
// injects lookup faults (which the real lookup cannot show).
struct BridgedSet {
  bool simulated;
  InterfaceSet inner;
};

BridgedPlatform& TheBridged() {
  static BridgedPlatform bridged;
  return bridged;
}

Platform* AdaptScene(sim::SimPlatform& simulated) {
  TheBridged().AttachScene(&simulated);
  return &TheBridged();
}

void EndScene(sim::SimPlatform& simulated) { TheBridged().SceneEnds(simulated); }

}  // namespace

BridgedPlatform::BridgedPlatform() : real_(win32::Instance()) {}

BridgedPlatform::~BridgedPlatform() { server_.reset(); }

void BridgedPlatform::AttachScene(sim::SimPlatform* simulated) {
  server_.reset();
  Attach(simulated);
  simulated_ = simulated;
  closesIssued_ = 0;
  server_ = std::make_unique<DeviceServer>(*simulated);
  if (!server_->attached()) {
    std::fprintf(stderr, "bridge: the bridge driver is not running in this wine prefix\n");
  }
}

void BridgedPlatform::SceneEnds(sim::SimPlatform& simulated) {
  if (simulated_ != &simulated) return;
  server_.reset();
  simulated_ = nullptr;
}

// The hybrid's clock call carries out a pending termination of the calling
// thread, as every device call of the hybrid does.
DeviceHandle BridgedPlatform::OpenDevice(const char* path, const DeviceOpenMode& mode) {
  HybridPlatform::TickCount();
  if (server_ == nullptr || path == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(openMutex_);
  server_->Publish();  // the scene's devices as they are now
  const uint64_t before = server_->creates_handled();
  server_->ExpectOpen(mode.access, (mode.flags & kFlagNormal) != 0 ? kAttributeNormal : 0);
  DeviceHandle device = real_.OpenDevice(path, mode);
  if (device == nullptr) {
    server_->ForgetExpectedOpen();
    return nullptr;
  }
  // The device host opens the handle before the server hears of it; a
  // simulated device that refuses the open (sharing, unplugged) closes it again.
  if (!WaitFor([&] { return server_->creates_handled() > before; }) ||
      !server_->last_create_taken()) {
    CloseAndWait(device);
    return nullptr;
  }
  return device;
}

bool BridgedPlatform::DeviceControl(DeviceHandle device, uint32_t code, const void* input,
                                    uint32_t inputSize, void* output, uint32_t outputSize,
                                    uint32_t* bytesReturned) {
  HybridPlatform::TickCount();
  // The caller waits in the kernel while a server thread runs the simulated
  // driver for it: that thread stands in for the caller's part in virtual time.
  if (server_ != nullptr && device != nullptr && simulated_ != nullptr &&
      simulated_->clock().CurrentThreadTakesPart()) {
    server_->LendCallersTime();
  }
  const bool ok =
      real_.DeviceControl(device, code, input, inputSize, output, outputSize, bytesReturned);
  HybridPlatform::TickCount();  // a thread terminated during the request never returns from it
  return ok;
}

void BridgedPlatform::CloseDevice(DeviceHandle device) {
  if (device == nullptr) return;
  CloseAndWait(device);
}

// Closes are told to the server after the handle is gone; the scene's
// records of open handles are up to date once it has handled this one.
void BridgedPlatform::CloseAndWait(DeviceHandle device) {
  const uint64_t issued = ++closesIssued_;
  real_.CloseDevice(device);
  if (server_ != nullptr) WaitFor([&] { return server_->closes_handled() >= issued; });
}

bool BridgedPlatform::SceneHasInterfaceFaults() const {
  return simulated_ != nullptr &&
         (simulated_->interfaceListError != 0 || simulated_->interfaceMemberError != 0 ||
          simulated_->interfaceDetailFails);
}

InterfaceSet BridgedPlatform::OpenInterfaceSet(const Guid& interfaceClass, uint32_t* error) {
  HybridPlatform::TickCount();
  const bool simulated = SceneHasInterfaceFaults();
  InterfaceSet inner = nullptr;
  if (simulated) {
    inner = HybridPlatform::OpenInterfaceSet(interfaceClass, error);
  } else {
    if (server_ != nullptr) {
      std::lock_guard<std::mutex> lock(openMutex_);
      server_->Publish();
    }
    inner = real_.OpenInterfaceSet(interfaceClass, error);
  }
  if (inner == nullptr) return nullptr;
  return reinterpret_cast<InterfaceSet>(new BridgedSet{simulated, inner});
}

bool BridgedPlatform::GetInterface(InterfaceSet set, uint32_t member, uint32_t* error) {
  auto* bridged = reinterpret_cast<BridgedSet*>(set);
  if (bridged == nullptr) return real_.GetInterface(nullptr, member, error);
  return bridged->simulated ? HybridPlatform::GetInterface(bridged->inner, member, error)
                            : real_.GetInterface(bridged->inner, member, error);
}

bool BridgedPlatform::GetInterfacePath(InterfaceSet set, uint32_t member, std::string* path) {
  auto* bridged = reinterpret_cast<BridgedSet*>(set);
  if (bridged == nullptr) return false;
  return bridged->simulated ? HybridPlatform::GetInterfacePath(bridged->inner, member, path)
                            : real_.GetInterfacePath(bridged->inner, member, path);
}

void BridgedPlatform::CloseInterfaceSet(InterfaceSet set) {
  auto* bridged = reinterpret_cast<BridgedSet*>(set);
  if (bridged == nullptr) return;
  if (bridged->simulated) {
    HybridPlatform::CloseInterfaceSet(bridged->inner);
  } else {
    real_.CloseInterfaceSet(bridged->inner);
  }
  delete bridged;
}

void RunScenesThroughTheBridge() {
  sim::SetPlatformAdapter(AdaptScene);
  sim::SetSceneEndHook(EndScene);
}

}  // namespace kvdise::bridge

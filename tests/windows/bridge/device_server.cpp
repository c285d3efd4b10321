/*
 * Serves the bridge driver's devices from the scene's simulated platform. Server threads fetch the
 * driver's create, close, control and cancel messages, carry them out on the simulated devices and
 * send back answers to control requests. Since several threads take messages at once, a request
 * may be handled before its file's create, and later steps wait for that create. One mutex guards
 * the open files, reply rules and held requests, and is released around calls into the simulated
 * platform. Devices exist for the driver only after Publish, which must be repeated when the
 * scene's devices change.
 */
#include "bridge/device_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>

#include "device/device_paths.h"
#include "sim/sim_virtual_nic.h"

namespace kvdise::bridge {
namespace {

// Requests in flight at once: the host's call, the pump's and late answers.
constexpr int kServerThreads = 8;

// Create options: a handle opened without FILE_FLAG_OVERLAPPED does
// synchronous I/O.
constexpr uint32_t kSynchronousIo = 0x00000030;  // FILE_SYNCHRONOUS_IO_ALERT | _NONALERT
constexpr uint32_t kAttributeNormal = 0x00000080;

// Rules are stored and looked up with lowered paths, so spelling in another case still matches.
// The unsigned char parameter matters because tolower is undefined for negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The index in this list is the device number used in the driver's messages and in the mask of
// Publish, so the order must agree with the driver's. With N numbered cards, video n is at 2 + n
// and audio n at 2 + N + n; the USB and NIC paths follow from 2 + 2N.
const std::vector<std::string>& SlotPaths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> p = {device::kPciVideoPath, device::kPciAudioPath};
    for (int n = 0; n < BRIDGE_NUMBERED_PCI_DEVICES; ++n) {
      p.push_back(device::NumberedPath(device::kPciVideoNumberedPrefix, n));
    }
    for (int n = 0; n < BRIDGE_NUMBERED_PCI_DEVICES; ++n) {
      p.push_back(device::NumberedPath(device::kPciAudioNumberedPrefix, n));
    }
    p.push_back(device::kUsbDvbSPath);
    p.push_back(device::kUsbDvbTPath);
    p.push_back(device::kVirtualNicPath);
    p.push_back(sim::kVirtualNicInterfacePath);
    return p;
  }();
  return paths;
}

bool Control(HANDLE control, DWORD code, const void* input, DWORD inputSize, void* output,
             DWORD outputSize, DWORD* returned) {
  // DeviceIoControl needs somewhere to write the byte count when no OVERLAPPED is given, so
  // callers that do not want it get this local.
  DWORD ignored = 0;
  return DeviceIoControl(control, code, const_cast<void*>(input), inputSize, output, outputSize,
                         returned != nullptr ? returned : &ignored, nullptr) != FALSE;
}

}  // namespace

DeviceServer::DeviceServer(sim::SimPlatform& os) : os_(os) {
  control_ = CreateFileA(BRIDGE_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (control_ == INVALID_HANDLE_VALUE) return;
  if (!Control(control_, BRIDGE_IOCTL_ATTACH, nullptr, 0, nullptr, 0, nullptr)) {
    CloseHandle(control_);
    control_ = INVALID_HANDLE_VALUE;
    return;
  }
  // Threads start only after the attach succeeded; after a failure there are none, and the
  // destructor has nothing to undo.
  for (int i = 0; i < kServerThreads; ++i) threads_.emplace_back([this] { Serve(); });
}

DeviceServer::~DeviceServer() {
  if (control_ == INVALID_HANDLE_VALUE) return;
  // Every wait ends with a quit message; withheld requests end as "device
  // not connected"; the device objects go.
  Control(control_, BRIDGE_IOCTL_DETACH, nullptr, 0, nullptr, 0, nullptr);
  // Joining first ensures that no thread still uses the simulated handles or the control handle
  // released below.
  for (std::thread& thread : threads_) thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [file, open] : opens_) {
    if (open.simulated != nullptr) os_.CloseDevice(open.simulated);
  }
  opens_.clear();
  CloseHandle(control_);
}

// Builds one bit per device slot: a scene with only the unnumbered video and audio devices gives
// 0x3. The NIC's interface slot is left out of the loop because it needs two conditions.
bool DeviceServer::Publish() {
  if (!attached()) return false;
  uint32_t mask = 0;
  for (uint32_t slot = 0; slot < BRIDGE_DEVICE_NIC_BY_CLASS; ++slot) {
    if (os_.HasDevice(SlotPaths()[slot])) mask |= 1u << slot;
  }
  // The interface is listed when the scene lists it and its device is there.
  uint32_t error = 0;
  platform::InterfaceSet set = os_.OpenInterfaceSet(device::kVirtualNicInterfaceClass, &error);
  if (set != nullptr) {
    if (os_.GetInterface(set, 0, &error) && os_.HasDevice(sim::kVirtualNicInterfacePath)) {
      mask |= 1u << BRIDGE_DEVICE_NIC_BY_CLASS;
    }
    os_.CloseInterfaceSet(set);
  }
  return Control(control_, BRIDGE_IOCTL_DEVICES, &mask, sizeof mask, nullptr, 0, nullptr);
}

// Takes the driver's counts of creates and closes once, then polls until the server has handled at
// least as many. Later messages do not prolong the wait, and after five seconds it returns false.
bool DeviceServer::AwaitNotes() {
  uint32_t counts[2] = {};
  DWORD length = 0;
  if (!attached() ||
      !Control(control_, BRIDGE_IOCTL_NOTES, nullptr, 0, counts, sizeof counts, &length) ||
      length != sizeof counts) {
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (createsHandled_ < counts[0] || closesHandled_ < counts[1]) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(1);
  }
  return true;
}

bool DeviceServer::SetUncancellable(uint32_t code) {
  return attached() &&
         Control(control_, BRIDGE_IOCTL_UNCANCELLABLE, &code, sizeof code, nullptr, 0, nullptr);
}

// The whole set is taken out under the lock and answered outside it. A cancel message handled
// after the swap finds no entry and is not recorded as a cancelled code.
void DeviceServer::AnswerHeld(uint32_t status) {
  std::map<uint32_t, Held> held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held.swap(heldRequests_);
    held_ = 0;
  }
  auto answer = std::make_unique<BridgeAnswer>();
  for (const auto& [id, request] : held) {
    answer->id = id;
    answer->status = status;
    answer->outputSize = std::min<uint32_t>(request.outputSize, BRIDGE_MAX_DATA);
    answer->reserved = 0;
    // The reply is filled to the size the caller asked for, up to the limit, with a recognizable
    // pattern, so a late answer really writes to the request's buffer.
    std::memset(answer->data, 0xEE, answer->outputSize);
    SendAnswer(*answer);
  }
}

void DeviceServer::SetReply(const std::string& path, uint32_t code, const ReplyRule& rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_[{Lower(path), code}] = rule;
}

std::vector<uint32_t> DeviceServer::cancelled_codes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelledCodes_;
}

std::vector<DeviceServer::OpenSeen> DeviceServer::opens_seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opensSeen_;
}

std::string DeviceServer::PathOf(uint32_t device) const {
  return device < SlotPaths().size() ? SlotPaths()[device] : std::string();
}

// Each thread reuses its own message and answer buffers. A failed wait, a message shorter than its
// header or a quit message ends the thread.
void DeviceServer::Serve() {
  auto message = std::make_unique<BridgeMessage>();
  auto answer = std::make_unique<BridgeAnswer>();
  for (;;) {
    DWORD length = 0;
    if (!Control(control_, BRIDGE_IOCTL_WAIT, nullptr, 0, message.get(), sizeof(BridgeMessage),
                 &length) ||
        length < BRIDGE_MESSAGE_HEADER || message->kind == BRIDGE_MESSAGE_QUIT) {
      return;
    }
    Handle(*message, answer.get());
  }
}

void DeviceServer::Handle(const BridgeMessage& message, BridgeAnswer* answer) {
  switch (message.kind) {
    case BRIDGE_MESSAGE_CREATE:
      OnCreate(message);
      break;
    case BRIDGE_MESSAGE_CLOSE:
      OnClose(message);
      break;
    case BRIDGE_MESSAGE_CONTROL:
      // No answer is sent when OnControl has put the request on hold; it then ends by
      // cancellation, AnswerHeld or the detach.
      if (OnControl(message, answer)) SendAnswer(*answer);
      break;
    case BRIDGE_MESSAGE_CANCELLED: {
      std::lock_guard<std::mutex> lock(mutex_);
      auto held = heldRequests_.find(message.id);
      // Only held requests are recorded as cancelled. One that is merely delayed is not in the
      // map, so its cancel message changes nothing here.
      if (held != heldRequests_.end()) {
        cancelledCodes_.push_back(held->second.code);
        heldRequests_.erase(held);
        --held_;
      }
      break;
    }
    default:
      break;
  }
}

// Leaves the access and attributes for the next create message, which uses them up. Opens must
// therefore run one at a time, or a create could take the values of another.
void DeviceServer::ExpectOpen(uint32_t access, uint32_t attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  expectedOpen_ = true;
  expectedAccess_ = access;
  expectedAttributes_ = attributes;
}

// Needed when an announced open never led to a create; otherwise the next unrelated create would
// take the leftover values.
void DeviceServer::ForgetExpectedOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  expectedOpen_ = false;
}

void DeviceServer::OnCreate(const BridgeMessage& message) {
  const std::string path = PathOf(message.device);
  platform::DeviceOpenMode mode;
  uint32_t attributes = message.attributes;
  mode.access = message.code;  // the device host passes none: 0
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (expectedOpen_) {
      mode.access = expectedAccess_;
      attributes = expectedAttributes_;
      expectedOpen_ = false;
    }
  }
  mode.share = message.share;
  // Options 0x60 contain 0x20 of the mask 0x30 and give kFlagNone; options 0x40 contain neither
  // bit and give kFlagOverlapped.
  mode.flags =
      (message.options & kSynchronousIo) != 0 ? platform::kFlagNone : platform::kFlagOverlapped;
  if ((attributes & kAttributeNormal) != 0) mode.flags |= platform::kFlagNormal;
  platform::DeviceHandle simulated = os_.OpenDevice(path.c_str(), mode);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    opensSeen_.push_back({path, message.share, message.options});
    // An open the simulated device refused (a sharing conflict) has no
    // simulated handle: its requests fail.
    opens_[message.file] = Open{simulated, message.device};
    lastCreateTaken_ = simulated != nullptr;
    ++createsHandled_;
  }
  // Wakes requests and closes waiting for this file; its entry is already stored, even if the
  // simulated open was refused.
  opened_.notify_all();
}

// Another thread may pick up a file's request or close before its create is finished. The caller
// must hold the lock, which is released while waiting; false means that no entry appeared within
// five seconds.
bool DeviceServer::WaitForOpen(std::unique_lock<std::mutex>& lock, uint32_t file) {
  constexpr auto kCreateHandled = std::chrono::seconds(5);
  return opened_.wait_for(lock, kCreateHandled, [&] { return opens_.count(file) != 0; });
}

void DeviceServer::OnClose(const BridgeMessage& message) {
  platform::DeviceHandle simulated = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (WaitForOpen(lock, message.file)) {
      auto it = opens_.find(message.file);
      simulated = it->second.simulated;
      opens_.erase(it);
    }
  }
  if (simulated != nullptr) os_.CloseDevice(simulated);
  // Counted after the simulated close, so AwaitNotes returns only when the device is really
  // closed. It also counts when no entry was found.
  ++closesHandled_;
}

// The rule is applied in a fixed order: hold, delay, fixed status, and only then the simulated
// device. False means that the request is held and must not be answered now.
bool DeviceServer::OnControl(const BridgeMessage& message, BridgeAnswer* answer) {
  answer->id = message.id;
  answer->status = kStatusSuccess;
  answer->outputSize = 0;
  answer->reserved = 0;
  platform::DeviceHandle simulated = nullptr;
  ReplyRule rule;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The entry is read only after the wait succeeded, so the index operator does not insert an
    // empty one.
    if (WaitForOpen(lock, message.file)) simulated = opens_[message.file].simulated;
    auto found = rules_.find({Lower(PathOf(message.device)), message.code});
    if (found != rules_.end()) rule = found->second;
    if (rule.never) {
      heldRequests_[message.id] = Held{message.code, message.outputSize};
      ++held_;
      return false;
    }
  }
  // The delay runs without the lock, so other requests go on, but it occupies one server thread.
  if (rule.delayMs > 0) Sleep(rule.delayMs);
  if (rule.fixedStatus) {
    answer->status = rule.status;
    return true;
  }
  if (simulated == nullptr) {
    answer->status = kStatusUnsuccessful;
    return true;
  }
  // The simulated device sees the smaller of the caller's buffer and the answer's capacity, so it
  // cannot be told of more space than the answer has.
  const uint32_t room = std::min<uint32_t>(message.outputSize, BRIDGE_MAX_DATA);
  uint32_t returned = 0;
  // Standing in for a caller takes over its part without counting a new one,
  // and gives it back the same way.
  const bool standsIn = TakeLentTime();
  if (standsIn) os_.clock().AdoptAnnouncedThread();
  const bool ok =
      os_.DeviceControl(simulated, message.code, message.inputSize > 0 ? message.data : nullptr,
                        message.inputSize, room > 0 ? answer->data : nullptr, room, &returned);
  if (standsIn) {
    os_.clock().AnnounceThread();
    os_.clock().ThreadLeaves();
  }
  answer->status = ok ? kStatusSuccess : kStatusUnsuccessful;
  // A failed request returns no bytes, and a reported size above the room is cut to it.
  answer->outputSize = ok ? std::min(returned, room) : 0;
  return true;
}

// Takes one lent share if there is one. With one left and two threads, one changes 1 to 0 and gets
// true; the other's exchange fails, reloads 0 and returns false.
bool DeviceServer::TakeLentTime() {
  int lent = lentTime_.load();
  while (lent > 0 && !lentTime_.compare_exchange_weak(lent, lent - 1)) {
  }
  return lent > 0;
}

bool DeviceServer::SendAnswer(const BridgeAnswer& answer) {
  // The request may have ended meanwhile (cancelled): the driver then
  // refuses the answer, which is of no further interest.
  return Control(control_, BRIDGE_IOCTL_ANSWER, &answer, BRIDGE_ANSWER_HEADER + answer.outputSize,
                 nullptr, 0, nullptr);
}

}  // namespace kvdise::bridge

// The exports against a simulated bench that answers from the fuzz input:
// every driver reply (controller commands and messages, tune requests,
// polls and echoes, status reads, the model query, begin reading and the
// write positions of the ring), the registry values that feed the tune
// arithmetic, the ring's bytes, and the host's arguments (CI answers,
// transponder counts, names, path lengths, positioner angles). After every
// call its result must be one the export documents, and the guard bytes
// around every host buffer must be as they were.
//
// The input's first two bytes give the length of the host's part (its calls
// and their arguments), which follows them; the rest is the bench's (its
// registry values, the drivers' replies, the ring's bytes), so that the
// calls stay what they are when the replies change. Every export is called;
// fuzz/make_exports_seeds.py writes seeds that reach each one. Each input
// runs on a bench of its own that it sets up and tears down, so that every
// allocation of an input is freed within it.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "api/process_state.h"
#include "device/connection.h"
#include "device/request_codes.h"
#include "kvdise/kvdise.h"
#include "reception/data_pump.h"
#include "reception/frame_batch.h"
#include "reception/ring_access.h"
#include "sim/scene.h"
#include "tuning/lnb_registry.h"
#include "tuning/tune_request_codes.h"

namespace {

using namespace kvdise;

// A broken invariant names itself before the fuzzer keeps the input.
[[noreturn]] void Fail(const char* what, int line, uint32_t value) {
  std::fprintf(stderr, "exports_bench_fuzz.cpp:%d: %s (value %u)\n", line, what, value);
  std::abort();
}

// The failed condition's own text becomes the message, with 0 as its value. The do/while makes the
// macro one statement, so it can stand as the body of an unbraced if or for.
#define Check(condition)                             \
  do {                                               \
    if (!(condition)) Fail(#condition, __LINE__, 0); \
  } while (0)

// The list of allowed results is variadic because the preprocessor splits {0, 1} at its comma, and
// __VA_ARGS__ joins it again. The call is evaluated exactly once, into value_, which matters as
// most calls here change the library's state; the same value is printed on failure.
#define Expect(result, ...)                                                               \
  do {                                                                                    \
    const uint32_t value_ = (result);                                                     \
    const std::initializer_list<uint32_t> documented_ = __VA_ARGS__;                      \
    if (std::find(documented_.begin(), documented_.end(), value_) == documented_.end()) { \
      Fail(#result, __LINE__, value_);                                                    \
    }                                                                                     \
  } while (0)

// A part of the input, read front to back; zeros once it is spent.
class Input {
 public:
  // Keeps a pointer to the fuzzer's buffer and copies nothing, so the reader is valid only during
  // the call that handed the buffer over.
  void Reset(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    at_ = 0;
  }
  bool Spent() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16() | static_cast<uint32_t>(U16()) << 16); }
  // Writes all n bytes even when the input runs out; the missing ones are zeros, so the output
  // holds no stale content.
  void Fill(void* out, size_t n) {
    auto* bytes = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) bytes[i] = Byte();
  }
  // Mostly small numbers, sometimes any 32 bits.
  uint32_t Number() {
    // The first byte selects the width: bit 7 set draws 32 more bits, bit 6 alone draws 16, and
    // otherwise the byte itself is the number. 0x2A gives 42 and consumes nothing more, while 0x41
    // consumes two further bytes.
    const uint8_t how = Byte();
    return (how & 0x80) != 0 ? U32() : (how & 0x40) != 0 ? U16() : how;
  }
  // The top two bits of the first byte choose the source. 00 picks one of the 16 edge values, so a
  // spent input yields 0.0; 01 gives tenths from -3276.8 to 3276.7; the other two patterns take
  // eight raw bytes as a double, which may be a NaN, an infinity or a denormal.
  double Angle() {
    static constexpr double kEdges[] = {0.0,    65.0, -65.0,    180.0,    -180.0, 90.0,
                                        -90.0,  1e-6, -1e-6,    81.0,     1800.0, 3300.0,
                                        5500.0, NAN,  INFINITY, -INFINITY};
    const uint8_t how = Byte();
    if ((how & 0xC0) == 0) return kEdges[how % (sizeof kEdges / sizeof kEdges[0])];
    if ((how & 0xC0) == 0x40) return static_cast<int16_t>(U16()) / 10.0;
    double value;
    Fill(&value, sizeof value);
    return value;
  }
  std::string Text(size_t most) {
    // Lengths run from 0 to `most` inclusive: with most = 24, a length byte of 30 gives 30 % 25 =
    // 5 characters.
    const size_t length = Byte() % (most + 1);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(Byte() | 1);  // no early 0
    return text;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
};

Input g_host, g_bench;  // the two parts of the input

// A host buffer of `count` T with guard bytes on both sides.
template <typename T>
class Guarded {
 public:
  static constexpr size_t kGuard = 32;
  static constexpr uint8_t kGuardByte = 0xA5;

  // Guards hold 0xA5 and the payload 0xCC, so a field the library failed to write is neither zero
  // nor terminated by luck. A count of 0 still gives one element. A Guarded<uint32_t> takes 68
  // bytes, with its value at offsets 32 to 35.
  explicit Guarded(size_t count = 1)
      : bytes_(2 * kGuard + sizeof(T) * (count == 0 ? 1 : count), kGuardByte) {
    std::memset(bytes_.data() + kGuard, 0xCC, bytes_.size() - 2 * kGuard);
  }
  // The guards are compared when the buffer is destroyed, so a stray write is reported at the end
  // of the scope that owns the buffer, after the calls made with it. Index i walks the front guard
  // forwards and the rear guard backwards.
  ~Guarded() {
    for (size_t i = 0; i < kGuard; ++i) {
      Check(bytes_[i] == kGuardByte && bytes_[bytes_.size() - 1 - i] == kGuardByte);
    }
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T* get() { return reinterpret_cast<T*>(bytes_.data() + kGuard); }
  T& operator*() { return *get(); }
  T* operator->() { return get(); }

 private:
  std::vector<uint8_t> bytes_;  // malloc's alignment; kGuard keeps it
};

// Searches only the field's own size, so a missing terminator is reported without reading past the
// field.
bool Terminated(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

// ---------------------------------------------------------------- the drivers

std::vector<uint8_t> g_ring(reception::kRingSizeUsbDvbT > reception::kRingSizeDefault
                                ? reception::kRingSizeUsbDvbT
                                : reception::kRingSizeDefault);
// How many leading bytes of g_ring the current pump run took from the input; only these need
// clearing afterwards.
size_t g_ringFilled = 0;
int g_pollBudget = 0;  // ring requests left before the receiving pump is stopped

sim::Scene* g_scene = nullptr;  // the input's bench

// Once the bench's part is spent every driver refuses, each refusal after a
// second of the bench's time: a poll for such a driver then ends by its time
// limit after a few requests rather than thousands of 1 ms polls.
bool RefusedForGood() {
  if (!g_bench.Spent()) return false;
  g_scene->clock().Advance(1000);
  return true;
}

// Any reply: refused, the whole output from the input, or a short one.
bool Reply(const sim::Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
  if (RefusedForGood()) return false;
  const uint8_t how = g_bench.Byte();
  if ((how & 0x07) == 0) return false;
  uint32_t n = out != nullptr ? size : 0;
  if ((how & 0x80) != 0 && n > 0) n = g_bench.Byte() % (n + 1);
  if (n > 0) g_bench.Fill(out, n);
  *returned = n;
  return true;
}

void CountRingRequest() {
  // Each begin-reading and write-position request costs one unit, whether it is then refused or
  // answered. The request that brings the budget to 0 raises the stop flag, which is what ends a
  // pump run on the fuzzer's own thread. The context is looked up afresh each time and may be
  // absent.
  reception::ReceptionContext* c = device::g_connection.reception;
  if (--g_pollBudget <= 0 && c != nullptr) c->stop = 1;
}

// Begin reading: refused, no address, the ring's address, or a reply that
// carries only a part of it.
bool BeginReading(const sim::Request&, uint8_t* out, uint32_t size, uint32_t* returned) {
  CountRingRequest();
  const uint8_t how = g_bench.Byte();
  if ((how & 3) == 0 || out == nullptr) return false;
  const reception::RingAddress address =
      (how & 3) == 1 ? 0 : reinterpret_cast<reception::RingAddress>(g_ring.data());
  uint32_t n = std::min<uint32_t>(size, sizeof address);
  if ((how & 3) == 3) n = g_bench.Byte() % (n + 1);
  std::memcpy(out, &address, n);
  *returned = n;
  return true;
}

bool WritePosition(const sim::Request& request, uint8_t* out, uint32_t size, uint32_t* returned) {
  CountRingRequest();
  const uint8_t how = g_bench.Byte();
  if ((how & 0x08) != 0) return Reply(request, out, size, returned);  // any bytes
  if ((how & 0x07) == 0 || out == nullptr || size < 4) return false;
  const uint32_t position = (g_bench.U16() | static_cast<uint32_t>(g_bench.Byte()) << 16) %
                            (static_cast<uint32_t>(g_ring.size()) + 1);
  std::memcpy(out, &position, 4);
  *returned = 4;
  return true;
}

bool StopReading(const sim::Request&, uint8_t*, uint32_t, uint32_t*) {
  return (g_bench.Byte() & 7) != 0;
}

bool DeliverFrames(const sim::Request& request, uint8_t*, uint32_t, uint32_t*) {
  Check(request.viewSize == sizeof(reception::FrameBatch));
  const auto* batch = reinterpret_cast<const reception::FrameBatch*>(request.view);
  Check(batch->count >= 1 && batch->count <= reception::kFrameSlots);
  for (uint32_t i = 0; i < batch->count; ++i) {
    Check(batch->lengths[i] >= reception::kEthernetHeaderSize + reception::kMinDatagramLength &&
          batch->lengths[i] <= reception::kMaxFrameLength);
  }
  return (g_bench.Byte() & 7) != 0;
}

void AnswerFromInput(sim::SimDevice& device, std::initializer_list<uint32_t> codes) {
  for (uint32_t code : codes) device.On(code, Reply);
}

// The three handlers are the same for the PCI card and the USB boxes; only the request codes
// differ.
void AnswerRing(sim::SimDevice& device, uint32_t begin, uint32_t position, uint32_t stop) {
  device.On(begin, BeginReading);
  device.On(position, WritePosition);
  device.On(stop, StopReading);
}

// A fresh bench for every input, as every test has (the simulated devices
// keep records of what they were asked); the store's directory, in memory
// where there is /dev/shm, for the whole run.
std::unique_ptr<sim::Scene> NewScene() {
  auto scene = std::make_unique<sim::Scene>();
  sim::SimPciCard& card = scene->AddPciCard(-1);
  sim::SimUsbBox& boxS = scene->AddUsbDvbS();
  sim::SimUsbBox& boxT = scene->AddUsbDvbT();
  sim::SimVirtualNic& nic = scene->AddVirtualNic();
  nic.RecordFrames(false);
  for (sim::SimDevice* d :
       {&card.video(), &card.audio(), &boxS.device(), &boxT.device(), &nic.device()}) {
    d->KeepLog(false);
  }
  AnswerFromInput(card.video(), {device::kPciControllerCommand, device::kPciMessageSend,
                                 device::kPciMessageReceive, tuning::kPciTuneRequest,
                                 tuning::kPciReadyPoll, tuning::kPciTuneCompletion});
  AnswerRing(card.audio(), device::kPciBeginReading, device::kPciWritePosition,
             device::kPciStopReading);
  for (sim::SimUsbBox* box : {&boxS, &boxT}) {
    AnswerFromInput(box->device(),
                    {device::kUsbControllerCommand, device::kUsbPidList, device::kUsbResetPipe,
                     device::kUsbTunerPower, tuning::kUsbTuneRequest, tuning::kUsbReadyPoll,
                     tuning::kUsbTuneCompletion, tuning::kUsbStatusRead});
    AnswerRing(box->device(), device::kUsbBeginReading, device::kUsbWritePosition,
               device::kUsbStopReading);
  }
  AnswerFromInput(nic.device(), {device::kNicAddPid, device::kNicRemovePid, device::kNicSetAddress,
                                 device::kNicGetAddress});
  nic.device().On(device::kNicDeliverFrames, DeliverFrames);
  scene->platform().failThreadCreation = true;
  scene->Install();
  return scene;
}

struct StoreDirectory {
  StoreDirectory() {
    std::error_code error;
    // The error_code overload makes a missing /dev/shm a plain false instead of an exception.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    // The process id in the name keeps fuzzers running side by side out of each other's store
    // files.
    const std::filesystem::path path = base / ("kvdise-exports-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    // The trailing slash is part of the contract: callers append file names directly, and the
    // exports receive the string as a directory.
    directory = path.string() + "/";
  }
  ~StoreDirectory() {
    std::error_code ignored;
    // The overload with an error_code reports failure without throwing, as a destructor must not
    // throw.
    std::filesystem::remove_all(directory, ignored);
  }
  std::string directory;
};

const std::string& TheStoreDirectory() {
  // Created on the first store call, shared by later inputs, and removed when the process exits
  // normally.
  static const StoreDirectory store;
  return store.directory;
}

// The dish and LNB settings of a fresh bench: some missing, some of any value.
void SetRegistry(sim::SimPlatform& os) {
  static const char* const kLnbValues[] = {"LNB Enable", "LNB Type", "22KHz Tone", "Tone Burst",
                                           "Data Burst", "DiSEqC",   "Custom1",    "Custom2"};
  const bool nineX = (g_bench.Byte() & 1) != 0;
  os.SetPlatformLine(nineX ? platform::PlatformLine::Windows9x : platform::PlatformLine::WindowsNT);
  const platform::RegistryRoot root = tuning::SettingsRoot(
      nineX ? platform::PlatformLine::Windows9x : platform::PlatformLine::WindowsNT);
  for (int dish = 0; dish < 2; ++dish) {
    if ((g_bench.Byte() & 1) != 0)
      os.SetRegistryU32(root, tuning::DishKey(dish), "LNB", g_bench.Number() & 0x83);
  }
  for (uint32_t lnb = 0; lnb < 4; ++lnb) {
    for (const char* value : kLnbValues) {
      if ((g_bench.Byte() & 3) != 0)
        os.SetRegistryU32(root, tuning::LnbKey(lnb), value, g_bench.Number());
    }
  }
}

// ---------------------------------------------------------------- the host

void CallDevice(uint8_t op) {
  switch (op % 8) {
    case 0: {
      Guarded<KvDeviceRecord> records(15);
      const uint32_t count = EnumKVDrivers(records.get());
      Check(count <= 15);
      for (uint32_t i = 0; i < count; ++i) Check(Terminated(records.get()[i].name, 200));
      break;
    }
    case 1:
      Expect(Set_Current_KVDrv_Index(g_host.Byte() % 17), {0, 1});
      break;
    case 2:
      Expect(InitDise(), {0, 21, 1100, 1110, 1120, 1130, 1140});
      break;
    case 3:
      Expect(InitDise_bak(), {0, 21, 1100, 1110, 1120, 1130, 1140});
      break;
    case 4:
      Expect(g_host.Byte() & 1 ? ReleaseDise() : epReleaseDise(), {0, 1});
      break;
    case 5:
      Expect(epInitDise(), {0, 1, 2, 3});
      break;
    case 6: {
      Guarded<KvDeviceInfoBlock> info;
      Expect(GetDeviceInfo(info.get()), {0, 1});
      Expect(GetDeviceType(), {0, 1, 2, 3, 255});
      Guarded<char> name(32);
      Guarded<uint32_t> length;
      Expect(epGetDeviceName(name.get(), length.get()), {0});
      Check(Terminated(name.get(), 32) && *length < 32);
      Check(Get_Current_KVDrv_Index() < 17);  // what Set_Current_KVDrv_Index was given
      Guarded<uint32_t> standard;
      Expect(epGetDeviceType(standard.get()), {0});
      // 0 without a BDA receiver; after a failed graph build (no tuner found) -1.
      Expect(*standard, {0, 1, 2, 3, 0xFFFFFFFFu});
      // The block stays the library's: read it whole where the host may.
      if (const KvDeviceInfoBlock* block = GetBDADeviceInfo()) *info = *block;
      break;
    }
    default:
      Expect(Set_Tuner_Power(g_host.Byte()), {0, 1});
      break;
  }
}

void CallTuning(uint8_t op) {
  switch (op % 8) {
    case 0: {
      const bool withResult = (g_host.Byte() & 1) != 0;
      Guarded<uint32_t> result;
      const uint32_t dish = g_host.Byte() & 0x81;
      const uint32_t frequency = g_host.Number(), symbolRate = g_host.Number();
      const uint32_t horizontal = g_host.Byte(), bit7 = g_host.Byte();
      Expect(LockChannel(dish, frequency, symbolRate, horizontal, 0, 0, 0, 0, 0, 0, bit7, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, withResult ? result.get() : nullptr),
             {0, 1, 2});
      break;
    }
    case 1: {
      const uint32_t a1 = g_host.Number(), a2 = g_host.Number(), a3 = g_host.Number(),
                     a4 = g_host.Number();
      Expect(LockChannel2(a1, a2, a3, a4), {0, 1, 2});
      break;
    }
    case 2: {
      uint32_t a[8];
      for (uint32_t& v : a) v = g_host.Number();
      Expect(LockChannel3(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]), {0, 1, 2});
      break;
    }
    case 3: {
      // Strength and quality are not checked against 100: several models pass
      // the driver's byte through as it comes.
      Guarded<uint32_t> strength, quality, code, flags, locked;
      if (GetSignalStrAndQu(strength.get(), quality.get(), code.get(), flags.get(), locked.get()) ==
          0) {
        Expect(*code, {0, 3, 4, 5, 6});
        Expect(*flags, {0, 1, 2});
      }
      Expect(epGetLockStatus(strength.get(), quality.get(), locked.get()), {0, 1});
      break;
    }
    case 4: {
      const uint32_t p1 = g_host.Byte(), p2 = g_host.Byte(), p3 = g_host.Byte(), p4 = g_host.Byte();
      Expect(SetDiseCom1(p1, p2, p3, p4), {0, 1});
      break;
    }
    case 5: {
      const uint32_t p1 = g_host.Byte(), p2 = g_host.Byte(), p3 = g_host.Byte(), p4 = g_host.Byte();
      Expect(SetDiseCom2(p1, p2, p3, p4), {0, 1});
      break;
    }
    case 6: {
      Guarded<uint8_t> record(20);
      g_host.Fill(record.get(), 20);
      Expect(SetBDALNB(record.get()), {0, 1, 0x80004005u});
      const uint8_t first = g_host.Byte(), second = g_host.Byte();
      const uint32_t third = g_host.Number(), fourth = g_host.Number(), fifth = g_host.Number();
      const uint8_t sixth = g_host.Byte(), seventh = g_host.Byte();
      Expect(epSetBDALNB(first, second, third, fourth, fifth, sixth, seventh), {0, 1});
      break;
    }
    default: {
      uint32_t a[8];
      for (uint32_t& v : a) v = g_host.Number();
      Expect(epLockChannel(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]), {0, 1});
      break;
    }
  }
}

// The fields an object of this kind fills are terminated inside them.
void ExpectObjectRead(KvCIMenu& menu, uint32_t kind) {
  // Only fields that belong to the reported kind are examined, because the others may still hold
  // the fill pattern or text from an earlier object. Menus and lists share their checks. The
  // choice count is verified before it is used to index the choices.
  Check(kind <= KV_CI_OBJECT_ENQUIRY);
  if (kind == KV_CI_OBJECT_MENU || kind == KV_CI_OBJECT_LIST) {
    Check(Terminated(menu.title, sizeof menu.title) &&
          Terminated(menu.subtitle, sizeof menu.subtitle) &&
          Terminated(menu.bottomText, sizeof menu.bottomText));
    Check(menu.choiceCount >= 0 && menu.choiceCount <= KV_CI_MAX_CHOICES);
    for (int i = 0; i < menu.choiceCount; ++i)
      Check(Terminated(menu.choices[i], KV_CI_CHOICE_SIZE));
  }
  if (kind == KV_CI_OBJECT_ENQUIRY) Check(Terminated(menu.enquiryText, sizeof menu.enquiryText));
}

// An answer length as a host may pass one: the edges of what a message
// carries, any byte, or any 32 bits.
uint32_t AnswerLength() {
  static constexpr uint32_t kEdges[] = {0, 1, 245, 246, 247, 255, 256, 0xFFFFFFFFu};
  const uint8_t how = g_host.Byte();
  if ((how & 0xC0) == 0) return kEdges[how % (sizeof kEdges / sizeof kEdges[0])];
  return (how & 0x80) != 0 ? g_host.U32() : g_host.Byte();
}

// One answer to the last object (or only a fetch of the next), as the host
// fills its record.
void AnswerOnce(KvCIMenu& menu) {
  Guarded<uint32_t> kind;
  menu.choice = g_host.Byte();
  menu.answerLength = AnswerLength();
  g_host.Fill(menu.answerText, g_host.Byte());
  if (Answer(&menu, g_host.Byte() & 1, kind.get()) == 0) ExpectObjectRead(menu, *kind);
}

Guarded<KvCIMenu> g_menu;  // the host keeps its record across the dialogue

void CallCi(uint8_t op) {
  Guarded<KvCIMenu>& menu = g_menu;
  switch (op % 5) {
    case 0:
      Check(GetCIInfo() <= 8);
      break;
    case 1: {
      Guarded<KvCIAppInfo> info;
      if (GetAppInfo(info.get()) == 0) Check(Terminated(info->menuString, sizeof info->menuString));
      break;
    }
    case 2: {
      // A dialogue: the menu opened, then answered a few times in a row.
      Guarded<uint32_t> kind;
      if (InitCIMenu(menu.get(), kind.get()) != 0) break;
      ExpectObjectRead(*menu, *kind);
      for (int answers = g_host.Byte() % 4; answers > 0; --answers) AnswerOnce(*menu);
      break;
    }
    case 3:
      AnswerOnce(*menu);
      break;
    default:
      Expect(CloseCIMenu(), {0, 1});
      break;
  }
}

void CallPositioner(uint8_t op) {
  switch (op % 4) {
    case 0: {
      using Command = uint32_t (*)();
      static constexpr Command kCommands[] = {DriveEast,    DriveWest,   StopMotor,   SetEastLimit,
                                              SetWestLimit, CancelLimit, EnableLimit, GotoZero};
      static constexpr Command kEpCommands[] = {epDriveEast,    epDriveWest,    epStopMotor,
                                                epSetEastLimit, epSetWestLimit, epCancelLimit,
                                                epEnableLimit,  epGotoZero};
      const uint8_t which = g_host.Byte() % 8;
      Expect(kCommands[which](), {0, 1});
      Expect(kEpCommands[which](), {0});
      break;
    }
    case 1: {
      const uint32_t position = g_host.Number();
      Expect(StoreSatPosition(position), {0, 1});
      Expect(GotoSatPosition(position), {0, 1});
      Expect(epStoreSatPosition(position), {0});
      Expect(epGotoSatPosition(position), {0});
      break;
    }
    default: {
      constexpr double kUntouched = -12345.0;
      const double satellite = g_host.Angle() * 10.0, longitude = g_host.Angle(),
                   latitude = g_host.Angle();
      Guarded<double> angle, elevation;
      *angle = *elevation = kUntouched;
      const uint32_t result = GotoSat(satellite, longitude, latitude, angle.get(), elevation.get());
      Expect(result, {0, 1});
      if (result == 0) {
        Check(std::isfinite(*angle) && *angle != 0.0 && std::fabs(*angle) <= 65.0);
        Check(std::isfinite(*elevation) && std::fabs(*elevation) <= 90.0);
      } else {
        Check(*angle == kUntouched && *elevation == kUntouched);
      }
      Expect(epGotoSat(satellite, longitude, latitude, angle.get(), elevation.get()), {0});
      break;
    }
  }
}

void CallReception(uint8_t op) {
  switch (op % 8) {
    case 0: {
      const uint16_t pid =
          (g_host.Byte() & 1) != 0 ? g_host.U16() : static_cast<uint16_t>(20 + g_host.Byte() % 4);
      Expect(SetDataPID(pid, 0, g_host.Byte() & 1), {0, 1, 45, 46});
      Expect(g_host.Byte() & 1 ? epAddPid(pid) : epDelPid(pid), {0, 1});
      break;
    }
    case 1: {
      const uint16_t pid = g_host.U16();
      const uint8_t value = g_host.Byte();
      Expect(g_host.Byte() & 1 ? AddPid(pid, value) : DelPid(pid, value), {0, 1});
      break;
    }
    case 2: {
      Guarded<uint8_t> mac(6);
      g_host.Fill(mac.get(), 6);
      Expect(g_host.Byte() & 1 ? SetFilterMAC(mac.get()) : epSetFilterMAC(mac.get()), {0, 1});
      Expect(GetFilterMAC(mac.get()), {0, 1});
      Expect(epGetFilterMAC(mac.get()), {0, 1});
      break;
    }
    case 3: {
      Guarded<uint8_t> mac(6);
      Expect(GetMACAddr(mac.get()), {0, 1});
      Expect(epGetHWMACAddr(mac.get()), {0, 1});
      Guarded<KvNetAddressRecord> record;
      Expect(GetNetMACAddr(record.get()), {0, 1});
      g_host.Fill(record.get(), sizeof *record);
      Expect(SetNetMACAddr(record.get()), {0, 1});
      break;
    }
    case 4: {
      Guarded<uint8_t> mac(6), length;
      const uint32_t pid = g_host.Number();
      if (GetDataPIDMAC(pid, mac.get(), length.get()) == 0) Check(*length == 0 || *length == 6);
      Expect(epGetDataPIDMAC(pid, mac.get(), length.get()), {0, 1});
      break;
    }
    case 5: {
      Guarded<uint32_t> words(KVDISE_STATS_WORDS);
      Expect(GetStatsCounters(words.get()), {0, 1});
      Guarded<uint64_t> values(KVDISE_EP_STATS_VALUES);
      Expect(epGetStatsCounters(values.get()), {0, 1});
      break;
    }
    case 6: {
      Expect(ResetPipe(), {0, 1});
      // The bench refuses to create threads (the pump's procedure runs in
      // case 7): a start fails with last error 30, a restart finds no pump.
      static uint32_t (*const kStarts[])() = {StartFilter, epStartFilter, ReStartFilter};
      Expect(kStarts[g_host.Byte() % 3](), {0, 1});
      Expect(g_host.Byte() & 1 ? StopFilter() : epStopFilter(), {0, 1});
      break;
    }
    default: {
      // The pump thread's procedure, run here until the ring requests the
      // host allows are used up: a thread of its own would need real time.
      // The ring holds what the bench's receiver wrote.
      reception::ReceptionContext* c = device::g_connection.reception;
      if (c == nullptr) break;
      g_pollBudget = 1 + g_host.Byte() % 24;
      g_ringFilled = std::min<size_t>(g_ring.size(), g_bench.U16() % 8192);
      g_bench.Fill(g_ring.data(), g_ringFilled);
      c->stop = 0;
      c->restart = 0;
      Check(reception::PumpThread(c) == 0);
      c->stop = 0;
      std::memset(g_ring.data(), 0, g_ringFilled);
      break;
    }
  }
}

void WriteFile(const std::string& path, size_t size) {
  std::vector<char> bytes(size);
  g_host.Fill(bytes.data(), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(size));
}

void CallStore(uint8_t) {
  const std::string& directory = TheStoreDirectory();
  const std::string store = directory + "satellite.dll";
  const size_t size = g_host.Byte() % 160;
  WriteFile(store, size);
  // Arrays that hold what a file of this size can yield, as a host's must.
  Guarded<int32_t> lastIndex;
  Guarded<KvSatelliteEntry> satellites(size / 44 + 1);
  Expect(GetSatelliteInfo(store.c_str(), lastIndex.get(), satellites.get()), {0});
  Check(*lastIndex >= -1 && *lastIndex <= static_cast<int32_t>(size / 44));
  for (int32_t i = 0; i <= *lastIndex; ++i) {
    Check(Terminated(satellites.get()[i].name, 32) && Terminated(satellites.get()[i].position, 5));
  }

  const std::string name =
      (g_host.Byte() & 1) != 0 && *lastIndex >= 0 ? satellites->name : g_host.Text(24);
  Guarded<int32_t> count;
  Guarded<KvTransponderEntry> transponders(size / 60 + 1);
  if (GetTransponderInfo(store.c_str(), name.c_str(), g_host.U32(), count.get(),
                         transponders.get()) == 0) {
    Check(*count >= 0 && *count <= static_cast<int32_t>(size / 60));
  }

  // The host's count and entries; a directory string of any length.
  const int32_t entries = static_cast<int32_t>(g_host.Byte() % 12) - 2;
  Guarded<int32_t> entryCount;
  *entryCount = entries;
  Guarded<KvTransponderEntry> host(entries > 0 ? static_cast<size_t>(entries) : 1);
  for (int32_t i = 0; i < entries; ++i) g_host.Fill(host.get() + i, sizeof(KvTransponderEntry));
  std::string where = directory;
  if ((g_host.Byte() & 3) == 0) where += std::string(g_host.Byte() + 100, 'd') + "/";
  const uint32_t result =
      SetTransponderInfo(where.c_str(), name.c_str(), entryCount.get(), host.get());
  Expect(result, {0, 1});
  if (where.size() > 246) Check(result == 1);
  Check(!std::filesystem::exists(directory + "satellite.dat"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes 0-1: the length of the host's part (little-endian, modulo what
  // follows, so that any value splits the input), which follows; the rest is
  // the bench's.
  const size_t header = std::min<size_t>(size, 2);
  const size_t hostSize = header < 2 ? 0 : static_cast<size_t>(data[0] | data[1] << 8) % (size - 1);
  g_host.Reset(data + header, hostSize);
  g_bench.Reset(data + header + hostSize, size - header - hostSize);
  g_pollBudget = 0;
  std::memset(g_menu.get(), 0xCC, sizeof(KvCIMenu));
  // Each input starts from a freshly loaded library on a bench of its own.
  std::unique_ptr<sim::Scene> scene = NewScene();
  g_scene = scene.get();
  api::ResetProcessState();
  SetRegistry(scene->platform());
  // A host enumerates and selects a receiver first: USB DVB-S, USB DVB-T or the PCI card.
  {
    Guarded<KvDeviceRecord> records(15);
    Check(EnumKVDrivers(records.get()) == 3);
    Expect(Set_Current_KVDrv_Index(g_host.Byte() % 3), {0, 1});
  }
  for (int call = 0; call < 32 && !g_host.Spent(); ++call) {
    static void (*const kSubsystems[])(uint8_t) = {CallDevice,     CallTuning,    CallCi,
                                                   CallPositioner, CallReception, CallStore};
    constexpr size_t kCount = sizeof kSubsystems / sizeof kSubsystems[0];
    const uint8_t op = g_host.Byte();
    kSubsystems[op % kCount](static_cast<uint8_t>(op / kCount));
  }
  // Everything an input allocated goes with it: more allocations than frees
  // in a run would be a leak.
  api::ReleaseEverythingForTest();
  g_scene = nullptr;
  return 0;
}

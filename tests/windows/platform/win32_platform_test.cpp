// The real Win32 platform: registry, threads, events, critical sections,
// files and device objects, on the primitives themselves.
#include "platform/win32/windows_api.h"

#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace kvdise::platform::win32 {
namespace {

// Runs the platform object returned by Instance() against live system objects: fixtures prepare
// state with raw Win32 calls, tests act through Os(), and the outcome is read back through either
// route. Thread tests hold a worker at an event or a lock, so that a timeout can be asserted while
// it is blocked. The pipe tests cover a request whose answer is already waiting, under three open
// flags, and one whose answer comes late or not at all. Files and pipes carry the process id in
// their names; the registry key and the event have fixed names.
Win32Platform& Os() { return Instance(); }

constexpr const char* kTestKey = "Software\\KvDise Tests\\Dish1";

class RealRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
  }
  void Set(const char* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }
  HKEY key_ = nullptr;
};

TEST_F(RealRegistry, ReadsFourByteValuesOnlyAndReportsMissingOnes) {
  const DWORD position = 0x00012345;
  const unsigned long long wide = 7;
  const char text[] = "abc";  // four bytes with its terminator
  Set("Position", REG_DWORD, &position, sizeof position);
  Set("Wide", REG_QWORD, &wide, sizeof wide);
  Set("Short", REG_BINARY, &position, 2);
  Set("Text", REG_SZ, text, sizeof text);

  uint32_t value = 0;
  EXPECT_TRUE(Os().ReadRegistryU32(RegistryRoot::CurrentUser, kTestKey, "Position", &value));
  EXPECT_EQ(value, 0x00012345u);
  // The stored size decides, not the type: "abc" with its terminator is four bytes, so a REG_SZ
  // value is read successfully.
  EXPECT_TRUE(Os().ReadRegistryU32(RegistryRoot::CurrentUser, kTestKey, "Text", &value));

  // A marker that each failing read below must leave alone: eight bytes, two bytes, a missing
  // value, the other root and a missing key.
  value = 99;
  EXPECT_FALSE(Os().ReadRegistryU32(RegistryRoot::CurrentUser, kTestKey, "Wide", &value));
  EXPECT_FALSE(Os().ReadRegistryU32(RegistryRoot::CurrentUser, kTestKey, "Short", &value));
  EXPECT_FALSE(Os().ReadRegistryU32(RegistryRoot::CurrentUser, kTestKey, "Missing", &value));
  EXPECT_FALSE(Os().ReadRegistryU32(RegistryRoot::LocalMachine, kTestKey, "Position", &value));
  EXPECT_FALSE(Os().ReadRegistryU32(RegistryRoot::CurrentUser, "Software\\KvDise Tests\\None",
                                    "Position", &value));
  EXPECT_EQ(value, 99u);
}

TEST(RealPlatform, RunsOnTheNtPlatformLine) {
  EXPECT_EQ(Os().OsPlatformLine(), PlatformLine::WindowsNT);
}

// Holds a worker thread until the test lets it go. The event is manual-reset, so once set it stays
// signalled even if the thread reaches its wait later. The thread keeps a pointer to the Gate, so
// it must have ended before the Gate leaves scope and closes the event.
struct Gate {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> ran{0};
  ~Gate() { CloseHandle(release); }
};

// Counts itself before it blocks, so a nonzero count proves that the procedure has been entered.
// The result 7 becomes the exit code after a normal return, which tells it from the code passed to
// a termination.
uint32_t WaitAtGate(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  ++gate->ran;
  WaitForSingleObject(gate->release, INFINITE);
  return 7;
}

TEST(RealThreads, RunAtTimeCriticalPriorityAndReportTheirExitCode) {
  Gate gate;
  uint32_t id = 0;
  ThreadHandle thread = Os().CreateThread(WaitAtGate, &gate, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(Os().SetThreadPriority(thread, kPriorityTimeCritical));

  EXPECT_EQ(Os().WaitThread(thread, 20), WaitResult::TimedOut);
  uint32_t code = 0;
  EXPECT_TRUE(Os().GetThreadExitCode(thread, &code));
  EXPECT_EQ(code, kStillActive);

  SetEvent(gate.release);
  EXPECT_EQ(Os().WaitThread(thread, 5000), WaitResult::Signalled);
  EXPECT_TRUE(Os().GetThreadExitCode(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(gate.ran, 1);
  Os().CloseThread(thread);
}

TEST(RealThreads, TerminationEndsABlockedThreadWithTheGivenCode) {
  Gate gate;
  ThreadHandle thread = Os().CreateThread(WaitAtGate, &gate, nullptr);
  ASSERT_NE(thread, nullptr);
  while (gate.ran == 0) Os().Sleep(1);
  // The gate is never set here, so termination has to end the thread, and its exit code must be
  // 0x55 instead of 7.
  EXPECT_TRUE(Os().TerminateThread(thread, 0x55));
  EXPECT_EQ(Os().WaitThread(thread, 5000), WaitResult::Signalled);
  uint32_t code = 0;
  EXPECT_TRUE(Os().GetThreadExitCode(thread, &code));
  EXPECT_EQ(code, 0x55u);
  Os().CloseThread(thread);
  EXPECT_EQ(Os().WaitThread(nullptr, 0), WaitResult::Failed);
}

TEST(RealEvents, NamedAutoResetEventsStartUnsignalled) {
  EventHandle event = Os().CreateNamedEvent("KvDiseTestEvent", false, false);
  ASSERT_NE(event, nullptr);
  HANDLE same = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "KvDiseTestEvent");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(WaitForSingleObject(same, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(same);
  // This successful wait consumes the signal of an auto-reset event, so the same wait right after
  // it times out.
  EXPECT_EQ(WaitForSingleObject(same, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(same, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "not auto-reset";
  CloseHandle(same);
  Os().CloseEvent(event);
  // A named event exists as long as some handle to it is open. With both closed, the name can no
  // longer be found; a handle kept by CloseEvent would make this succeed.
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "KvDiseTestEvent"), nullptr) << "still open";
}

struct Contender {
  LockHandle lock;
  std::atomic<bool> inside{false};
};

uint32_t TakeLock(void* argument) {
  auto* contender = static_cast<Contender*>(argument);
  Os().Lock(contender->lock);
  contender->inside = true;
  Os().Unlock(contender->lock);
  return 0;
}

TEST(RealLocks, AreReentrantAndKeepOtherThreadsOut) {
  Contender contender{Os().CreateLock()};
  Os().Lock(contender.lock);
  Os().Lock(contender.lock);  // the same thread again
  ThreadHandle thread = Os().CreateThread(TakeLock, &contender, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(Os().WaitThread(thread, 50), WaitResult::TimedOut);
  Os().Unlock(contender.lock);
  // Ownership is counted: two locks and one unlock leave a count of one, so the worker must still
  // be blocked.
  EXPECT_EQ(Os().WaitThread(thread, 50), WaitResult::TimedOut) << "released after one unlock";
  EXPECT_FALSE(contender.inside);
  Os().Unlock(contender.lock);
  EXPECT_EQ(Os().WaitThread(thread, 5000), WaitResult::Signalled);
  EXPECT_TRUE(contender.inside);
  Os().CloseThread(thread);
  // The worker's end is awaited before this, since a lock must not be deleted while a thread uses
  // it.
  Os().DeleteLock(contender.lock);
}

class RealFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof dir, dir), 0u);
    // GetTempPathA returns a path that ends in a backslash, so the name is appended directly. For
    // process 1234 the directory is kvdise-files-1234, which keeps parallel runs apart.
    base_ = std::string(dir) + "kvdise-files-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(base_.c_str(), nullptr);
  }
  // RemoveDirectoryA works only on an empty directory, so a test that uses a file name beyond a, b
  // and c must add it to this list.
  void TearDown() override {
    for (const char* name : {"a", "b", "c"}) DeleteFileA(Path(name).c_str());
    RemoveDirectoryA(base_.c_str());
  }
  std::string Path(const char* name) const { return base_ + "\\" + name; }
  void Write(const char* name, const char* text) {
    FileHandle file = Os().OpenFile(Path(name).c_str(), FileMode::WriteBinary);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(Os().WriteFile(file, text, std::strlen(text)));
    EXPECT_TRUE(Os().CloseFile(file));
  }
  std::string Read(const char* name) {
    FileHandle file = Os().OpenFile(Path(name).c_str(), FileMode::ReadBinary);
    // The marker tells a missing file from an empty one, which reads as an empty string.
    if (file == nullptr) return "<none>";
    char buffer[64] = {};
    const size_t n = Os().ReadFile(file, buffer, sizeof buffer - 1);
    Os().CloseFile(file);
    return std::string(buffer, n);
  }
  std::string base_;
};

TEST_F(RealFiles, StreamsSeekAndReportShortReads) {
  Write("a", "0123456789");
  FileHandle file = Os().OpenFile(Path("a").c_str(), FileMode::ReadWriteBinary);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(Os().SeekFile(file, 4, SeekOrigin::Begin));
  EXPECT_TRUE(Os().WriteFile(file, "xy", 2));
  // Three bytes before the end of ten is offset 7. The read then asks for eight bytes, gets three,
  // and the zeroed buffer supplies the terminator for the string comparison.
  EXPECT_TRUE(Os().SeekFile(file, -3, SeekOrigin::End));
  EXPECT_EQ(Os().TellFile(file), 7);
  char tail[8] = {};
  EXPECT_EQ(Os().ReadFile(file, tail, sizeof tail), 3u);
  EXPECT_STREQ(tail, "789");
  EXPECT_TRUE(Os().CloseFile(file));
  EXPECT_EQ(Read("a"), "0123xy6789");
  EXPECT_EQ(Os().OpenFile(Path("c").c_str(), FileMode::ReadBinary), nullptr);
}

TEST_F(RealFiles, FlushPutsTheBufferedBytesInTheFileBeforeTheClose) {
  FileHandle file = Os().OpenFile(Path("a").c_str(), FileMode::WriteBinary);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(Os().WriteFile(file, "durable", 7));
  // Read opens a second stream on the same file while the first is open. It sees an empty file
  // because the seven bytes have not left the first stream's buffer, and sees them after the
  // flush.
  EXPECT_EQ(Read("a"), "") << "still in the stream's buffer";
  EXPECT_TRUE(Os().FlushFile(file));
  EXPECT_EQ(Read("a"), "durable");
  EXPECT_TRUE(Os().CloseFile(file));
  EXPECT_FALSE(Os().FlushFile(nullptr));
}

TEST_F(RealFiles, CopyReplaceAndDeleteWholeFiles) {
  Write("a", "store");
  Write("b", "old");
  EXPECT_FALSE(Os().CopyFile(Path("a").c_str(), Path("b").c_str(), true)) << "b exists";
  EXPECT_EQ(Read("b"), "old");
  EXPECT_TRUE(Os().CopyFile(Path("a").c_str(), Path("c").c_str(), true));
  EXPECT_EQ(Read("c"), "store");

  Write("c", "rewritten");
  // Replacing moves the source over an existing destination, so c is gone afterwards. The later
  // attempt with the deleted a as its source must fail and leave b as it was.
  EXPECT_TRUE(Os().ReplaceFile(Path("c").c_str(), Path("b").c_str()));
  EXPECT_EQ(Read("b"), "rewritten");
  EXPECT_EQ(Read("c"), "<none>");

  EXPECT_TRUE(Os().DeleteFile(Path("a").c_str()));
  EXPECT_FALSE(Os().DeleteFile(Path("a").c_str()));
  EXPECT_FALSE(Os().ReplaceFile(Path("a").c_str(), Path("b").c_str()));
  EXPECT_EQ(Read("b"), "rewritten");
}

TEST(RealTimer, EveryRaisedPeriodIsGivenBack) {
  // The count is static, so it may be nonzero before this test; the checks therefore compare
  // against this starting value.
  const int before = Win32Platform::TimerPeriodsHeld();
  Os().RaiseTimerResolution();
  Os().RaiseTimerResolution();  // pairs nest
  EXPECT_EQ(Win32Platform::TimerPeriodsHeld(), before + 2);
  Os().RestoreTimerResolution();
  Os().RestoreTimerResolution();
  EXPECT_EQ(Win32Platform::TimerPeriodsHeld(), before);
}

TEST(RealDevices, AMissingDeviceGivesNullAndAnUnknownInterfaceClassNoMember) {
  EXPECT_EQ(
      Os().OpenDevice("\\\\.\\KVUSB-S-000", {kAccessReadWrite, kShareReadWrite, kFlagOverlapped}),
      nullptr);
  EXPECT_EQ(Os().OpenDevice("\\\\.\\ZVVid0", {kAccessReadWriteData, kShareNone, kFlagNone}),
            nullptr);

  const Guid unknown = {
      0x489C91E5, 0x6C2E, 0x4DA7, {0xB5, 0x35, 0x51, 0x2F, 0x7C, 0x01, 0x5B, 0x6F}};
  // Starts at a nonzero value so that the check for 0 shows that the call wrote it. A class
  // without members still gives a non-null set, and the end of the enumeration is reported at
  // member 0.
  uint32_t error = 1;
  InterfaceSet set = Os().OpenInterfaceSet(unknown, &error);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_FALSE(Os().GetInterface(set, 0, &error));
  EXPECT_EQ(error, kErrorNoMoreItems);
  std::string path = "unchanged";
  EXPECT_FALSE(Os().GetInterfacePath(set, 0, &path));
  EXPECT_EQ(path, "unchanged");
  Os().CloseInterfaceSet(set);
}

// A named pipe stands in for a driver: its file-system requests go through
// the same device-control path.
constexpr uint32_t kPipePeek = 0x0011400C;  // FSCTL_PIPE_PEEK
constexpr uint32_t kPeekHeaderSize = 16;    // state, available, messages, message length

class PipeDevice : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    name_ = "\\\\.\\pipe\\kvdise-device-" + std::to_string(GetCurrentProcessId());
    server_ = CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                               4096, 4096, 0, nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override { CloseHandle(server_); }
  std::string name_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
};

TEST_P(PipeDevice, ReplyIsCompleteWhenTheRequestReturns) {
  const uint32_t flags = GetParam();
  DeviceHandle device = Os().OpenDevice(name_.c_str(), {kAccessReadWrite, kShareReadWrite, flags});
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(Win32Platform::OpenFlags(device), flags);
  DWORD written = 0;
  // The reply is in the pipe before the request is made, so the peek finds it at once. Five bytes
  // fit the 4096-byte buffer, so this write does not wait for a reader.
  ASSERT_TRUE(WriteFile(server_, "reply", 5, &written, nullptr));

  uint8_t output[64] = {};
  uint32_t returned = 0;
  ASSERT_TRUE(Os().DeviceControl(device, kPipePeek, nullptr, 0, output, sizeof output, &returned));
  EXPECT_EQ(returned, kPeekHeaderSize + 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(output + kPeekHeaderSize), 5), "reply");

  // A request the pipe does not know fails and returns nothing.
  returned = 99;
  EXPECT_FALSE(
      Os().DeviceControl(device, 0x002224C4, "\x06\x01\x00\x00", 4, nullptr, 0, &returned));
  // The earlier 99 must be replaced even on failure, so that a caller does not take a stale count
  // for a result.
  EXPECT_EQ(returned, 0u);
  Os().CloseDevice(device);
  EXPECT_FALSE(
      Os().DeviceControl(nullptr, kPipePeek, nullptr, 0, output, sizeof output, &returned));
}

INSTANTIATE_TEST_SUITE_P(OpenFlags, PipeDevice,
                         ::testing::Values(kFlagOverlapped, kFlagNormal, kFlagNone));

}  // namespace
}  // namespace kvdise::platform::win32

namespace kvdise::platform::win32 {
namespace {

// A request that the "driver" completes later: a transaction on a message
// pipe, answered by the server after a pause. On an overlapped handle the
// reply must be in the buffer when DeviceControl returns.
constexpr uint32_t kPipeTransceive = 0x0011C017;  // FSCTL_PIPE_TRANSCEIVE

struct Answerer {
  HANDLE server;
  std::atomic<bool> asked{false};
};

// Blocks until the question arrives, then answers after a pause. Its exit code tells the test
// where it stopped: 1 for a failed read, 2 for a failed write, 0 for success.
uint32_t AnswerLater(void* argument) {
  auto* answerer = static_cast<Answerer*>(argument);
  char question[32];
  DWORD got = 0;
  if (!ReadFile(answerer->server, question, sizeof question, &got, nullptr)) return 1;
  answerer->asked = true;
  Sleep(200);  // the request stays pending meanwhile
  DWORD written = 0;
  return WriteFile(answerer->server, "answer", 6, &written, nullptr) ? 0 : 2;
}

class MessagePipe : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = "\\\\.\\pipe\\kvdise-late-" + std::to_string(GetCurrentProcessId());
    server_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096,
                               0, nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE);
    device_ = Os().OpenDevice(name.c_str(), {kAccessReadWrite, kShareReadWrite, kFlagOverlapped});
    ASSERT_NE(device_, nullptr);
    // A client's end of a message pipe starts in byte read mode, and a transaction needs message
    // read mode, so the mode is switched on the system handle behind the device.
    DWORD mode = PIPE_READMODE_MESSAGE;
    ASSERT_TRUE(
        SetNamedPipeHandleState(Win32Platform::SystemHandle(device_), &mode, nullptr, nullptr));
  }
  void TearDown() override {
    // The limit is static and would carry over into later tests, so the 100 ms set by one of them
    // is undone here, even after a failed assertion.
    Win32Platform::SetRequestCompletionLimit(10000);
    if (device_ != nullptr) Os().CloseDevice(device_);
    CloseHandle(server_);
  }
  HANDLE server_ = INVALID_HANDLE_VALUE;
  DeviceHandle device_ = nullptr;
};

TEST_F(MessagePipe, OverlappedRequestWaitsForTheDriversLateReply) {
  DeviceHandle device = device_;
  Answerer answerer{server_};
  ThreadHandle thread = Os().CreateThread(AnswerLater, &answerer, nullptr);
  ASSERT_NE(thread, nullptr);
  char reply[32] = {};
  uint32_t returned = 0;
  const DWORD start = GetTickCount();
  EXPECT_TRUE(
      Os().DeviceControl(device, kPipeTransceive, "question", 8, reply, sizeof reply, &returned));
  // The pause is 200 ms; the bound of 150 leaves room for the coarse steps of GetTickCount. The
  // unsigned difference stays right if the counter wraps between the two readings.
  EXPECT_GE(GetTickCount() - start, 150u) << "returned before the reply was there";
  EXPECT_TRUE(answerer.asked);
  EXPECT_EQ(returned, 6u);
  EXPECT_STREQ(reply, "answer");

  EXPECT_EQ(Os().WaitThread(thread, 5000), WaitResult::Signalled);
  uint32_t code = 99;
  Os().GetThreadExitCode(thread, &code);
  EXPECT_EQ(code, 0u);
  Os().CloseThread(thread);
}

TEST_F(MessagePipe, RequestTheDriverNeverCompletesIsCancelledAndFails) {
  // No thread reads the question here, so the request has to end through this limit. It must then
  // report zero bytes and leave the reply buffer empty.
  Win32Platform::SetRequestCompletionLimit(100);
  char reply[32] = {};
  uint32_t returned = 99;
  EXPECT_FALSE(
      Os().DeviceControl(device_, kPipeTransceive, "question", 8, reply, sizeof reply, &returned));
  EXPECT_EQ(returned, 0u);
  EXPECT_STREQ(reply, "");
}

}  // namespace
}  // namespace kvdise::platform::win32

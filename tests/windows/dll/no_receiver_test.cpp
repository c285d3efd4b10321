// KvDise.dll on the real platform with no receiver attached, linked through
// its import library as a host application would.
#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>
#include <uuids.h>

#include "kvdise/kvdise.h"

namespace {

// The process's open kernel handles, found by asking each handle value:
// GetProcessHandleCount is not available everywhere (wine answers 0).
DWORD OpenHandles() {
  constexpr uintptr_t kHighestProbed = 0x10000;
  DWORD count = 0;
  for (uintptr_t value = 4; value < kHighestProbed; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

// Wine 8 keeps one kernel handle for every filter graph made and released in
// the process: measured here, it is what a round may leave behind.
DWORD HandlesKeptPerFilterGraph() {
  const DWORD before = OpenHandles();
  IUnknown* graph = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IUnknown,
                                 reinterpret_cast<void**>(&graph))))
    graph->Release();
  return OpenHandles() - before;
}

// One round of the calls a host makes with no receiver attached.
void NoReceiverRound() {
  KvDeviceRecord records[15] = {};
  EXPECT_EQ(EnumKVDrivers(records), 0u);
  // Record 0 is BDA receiver 0: no graph can be built and there is no virtual NIC.
  EXPECT_EQ(InitDise(), 1120u);
  EXPECT_EQ(GetDeviceType(), 255u);
  EXPECT_EQ(epInitDise(), 3u);
  EXPECT_EQ(ReleaseDise(), 1u);
  EXPECT_EQ(GetCIInfo(), 1u);
  KvDeviceInfoBlock info;
  EXPECT_EQ(GetDeviceInfo(&info), 1u);
  EXPECT_EQ(InitDise_bak(), 1120u);
  EXPECT_EQ(epReleaseDise(), 0u);
}

TEST(NoReceiver, NothingIsFoundNothingOpensAndNoHandleLeaks) {
  // COM keeps the handles of its first use (apartment, service connections)
  // for the life of the process: one round first, then count the next.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ReleaseDise();
  NoReceiverRound();
  const DWORD keptPerGraph = HandlesKeptPerFilterGraph();
  const DWORD before = OpenHandles();
  ASSERT_GT(before, 0u) << "the handle count is not available";

  NoReceiverRound();

  // A round releases three filter graphs (the receivers of the listing and
  // InitDise, of epInitDise, and of InitDise_bak, which the last release
  // takes down); wine keeps a handle of each.
  EXPECT_GE(OpenHandles(), before);
  EXPECT_LE(OpenHandles(), before + 3 * keptPerGraph);
}

}  // namespace

namespace {

TEST(NoReceiver, HandleCountSeesOneOpenedHandle) {
  const DWORD before = OpenHandles();
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(OpenHandles(), before + 1);
  CloseHandle(event);
  EXPECT_EQ(OpenHandles(), before);
}

}  // namespace

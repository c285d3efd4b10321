// The fake BDA tuner: an in-process COM server that the Windows tests
// register in their wine prefix. Each device instance in the network-tuner
// category names the tuner class and scripts it with two values of its own
// ("KvFakeFlags", "KvFakeStandard"), read when the moniker binds the filter.
// The exports below let a test feed the stream and read what the tuner was
// asked, in the same process.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <strmif.h>

#include <cstdint>

// Classes of the fake tuner and of the fake receiver component.
inline constexpr GUID kFakeTunerClass = {
    0x5A1D2E01, 0x7C3B, 0x4F6A, {0x9E, 0x21, 0x3D, 0x44, 0x10, 0xB7, 0x6A, 0x01}};
inline constexpr GUID kFakeComponentClass = {
    0x5A1D2E02, 0x7C3B, 0x4F6A, {0x9E, 0x21, 0x3D, 0x44, 0x10, 0xB7, 0x6A, 0x02}};

// KvFakeFlags bits.
inline constexpr uint32_t kFakeNoLnbInfo = 0x01;       // the RF node has no IBDA_LNBInfo
inline constexpr uint32_t kFakeProbeSFalse = 0x02;     // the probe answers S_FALSE
inline constexpr uint32_t kFakeProbeRefused = 0x04;    // the probe answers E_FAIL
inline constexpr uint32_t kFakeAntennaInPin = 0x08;    // input pin "Antenna In Pin", not "Input0"
inline constexpr uint32_t kFakeRefuseRun = 0x10;       // Run fails
inline constexpr uint32_t kFakeTwoPinsAtStart = 0x20;  // the output pin exists before connecting
inline constexpr uint32_t kFakeRefusePause = 0x40;     // Pause fails (the graph's Run then fails)

// KvFakeStandard: the demodulator node the topology describes.
enum FakeDemodulator : uint32_t { kFakeQpsk = 1, kFakeCofdm = 2, kFakeQam = 3, kFakeVsb8 = 4 };

// One tunnel record as the input pin's property set received it.
struct FakeTunnelRecord {
  uint8_t record[40];
  uint8_t instance[24];
  uint32_t instanceSize;
  uint32_t recordSize;
  uint8_t input[64];  // the first bytes behind the record's input address
  uint32_t inputSize;
};

extern "C" {
// Every call the fake was asked, one line each ("FrequencyFilter.put_Frequency 11778000").
typedef int(__stdcall* FakeBdaLogFn)(char* buffer, int size);
// Forgets the log, the tunnel records, the queued stream and the lock.
typedef void(__stdcall* FakeBdaResetFn)();
typedef int(__stdcall* FakeBdaTunnelRecordFn)(int index, FakeTunnelRecord* out);
// Bytes the output pin delivers while running, in samples of at most `chunk` bytes.
typedef void(__stdcall* FakeBdaQueueStreamFn)(const uint8_t* bytes, uint32_t size, uint32_t chunk);
// Bytes still waiting to be delivered.
typedef uint32_t(__stdcall* FakeBdaPendingFn)();
// The graph the tuner is in, with a reference for the caller; null when none.
typedef IFilterGraph*(__stdcall* FakeBdaTunerGraphFn)();
// Fake COM objects alive (filters and nodes).
typedef int32_t(__stdcall* FakeBdaLiveObjectsFn)();
}

/*
 * receive_frames: the smallest KvDise host.
 *
 * It lists the receivers, opens the first PCI card (or the first receiver),
 * tunes the satellite transponder 11720 MHz H, 27500 ksym/s on dish 1, reads
 * the signal, filters data PID 100 for the address 02:00:00:00:00:01, starts
 * the data pump and waits until the library has accepted N sections (the
 * datagrams it hands to the virtual network adapter as Ethernet frames),
 * then stops and closes the receiver.
 *
 *   receive_frames [N [device index]]      N defaults to 100
 *
 * Exit code: 0 when N sections arrived, 1 otherwise.
 * Written in C89 so that it builds with any C compiler.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L /* nanosleep */
#endif

#if defined(KVDISE_EXAMPLE_NO_SDK)
#include "no_sdk/runtime.h" /* a build without any C runtime headers */
#else
#include <stdio.h>
#include <stdlib.h>
#endif

#include "kvdise/kvdise.h"

#if defined(_WIN32)
/* The one Windows call this program makes (kernel32.dll). */
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
static void SleepMs(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
static void SleepMs(unsigned ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
}
#endif

#define DATA_PID 100
#define WAIT_LIMIT_MS 60000
#define POLL_MS 50

static const uint8_t kFilterAddress[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

static const char* FamilyName(uint32_t family) {
  switch (family) {
    case 0:
      return "PCI card";
    case 1:
      return "USB DVB-S box";
    case 2:
      return "USB DVB-T box";
    case 3:
      return "BDA receiver";
    default:
      return "unknown";
  }
}

/* The receiver to open: the one asked for, else the first PCI card, else 0. */
static uint32_t ChooseReceiver(const KvDeviceRecord* records, uint32_t count, int asked) {
  uint32_t i;
  if (asked >= 0) return (uint32_t)asked;
  for (i = 0; i < count; ++i) {
    if (records[i].family == 0) return i;
  }
  return 0;
}

/* Waits until `wanted` sections were accepted; returns the count reached. */
static uint32_t WaitForSections(uint32_t wanted) {
  uint32_t words[KVDISE_STATS_WORDS];
  uint32_t waited = 0;
  uint32_t accepted = 0;
  while (waited < WAIT_LIMIT_MS) {
    if (GetStatsCounters(words) == 0) {
      accepted = words[KVDISE_STATS_ACCEPTED_SECTIONS_LOW];
      if (accepted >= wanted) break;
    }
    SleepMs(POLL_MS);
    waited += POLL_MS;
  }
  return accepted;
}

int main(int argc, char** argv) {
  KvDeviceRecord records[KVDISE_MAX_DEVICES];
  uint32_t count, i, chosen, result, accepted;
  uint32_t strength = 0, quality = 0, statusCode = 0, statusFlags = 0, locked = 0;
  uint32_t words[KVDISE_STATS_WORDS];
  uint32_t wanted = argc > 1 ? (uint32_t)atoi(argv[1]) : 100;
  int asked = argc > 2 ? atoi(argv[2]) : -1;

  count = EnumKVDrivers(records);
  printf("%u receiver(s)\n", (unsigned)count);
  for (i = 0; i < count; ++i) {
    printf("  %u: %s (%s)\n", (unsigned)i, records[i].name, FamilyName(records[i].family));
  }
  if (count == 0) return 1;

  chosen = ChooseReceiver(records, count, asked);
  /* Set_Current_KVDrv_Index reduces InitDise's error number to 1; the
     current record is now `chosen`, so InitDise itself tells why. */
  if (Set_Current_KVDrv_Index(chosen) != 0) {
    printf("opening receiver %u failed: InitDise %u\n", (unsigned)chosen, (unsigned)InitDise());
    return 1;
  }
  printf("opened receiver %u\n", (unsigned)chosen);

  result = LockChannel(1, 11720, 27500, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL);
  printf("LockChannel 11720 MHz H 27500 ksym/s: %u (%s)\n", (unsigned)result,
         result == KVDISE_TUNE_LOCKED    ? "locked"
         : result == KVDISE_TUNE_NO_LOCK ? "no lock"
                                         : "failed");

  if (GetSignalStrAndQu(&strength, &quality, &statusCode, &statusFlags, &locked) == 0) {
    printf("signal: strength %u, quality %u, %s\n", (unsigned)strength, (unsigned)quality,
           locked ? "locked" : "not locked");
  }

  if (epAddPid(DATA_PID) != 0 || epSetFilterMAC(kFilterAddress) != 0 || StartFilter() != 0) {
    printf("starting reception failed\n");
    ReleaseDise();
    return 1;
  }
  printf("receiving PID %u for 02:00:00:00:00:01\n", (unsigned)DATA_PID);

  accepted = WaitForSections(wanted);
  StopFilter();
  if (GetStatsCounters(words) == 0) {
    printf("accepted sections %u, deliveries %u, bytes delivered %u\n",
           (unsigned)words[KVDISE_STATS_ACCEPTED_SECTIONS_LOW],
           (unsigned)words[KVDISE_STATS_DELIVERIES_LOW],
           (unsigned)words[KVDISE_STATS_BYTES_DELIVERED_LOW]);
  }
  ReleaseDise();
  printf("received %u of %u\n", (unsigned)accepted, (unsigned)wanted);
  return accepted >= wanted ? 0 : 1;
}

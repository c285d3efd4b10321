// Reception figures, each measured the way it is quoted:
//  - the pump alone (ScanChunk over a recording in memory) against memcpy of
//    the same bytes, the two interleaved in rounds, as a ratio with its spread;
//  - the pump thread in real time, with its ring, its 10 ms empty polls and
//    its 1 ms pause before each delivery, as datagrams per second;
//  - the highest lossless rate of a source at a fixed bitrate, by datagram size;
//  - the latency of a lone datagram written at a random phase of the pump's poll.
// Every figure carries the machine's load (the 1-minute average) beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "api/process_state.h"
#include "device/connection.h"
#include "kvdise/kvdise.h"
#include "reception/crc32_mpeg2.h"
#include "reception/data_pump.h"
#include "sim/mpe_stream_generator.h"
#include "sim/scene.h"
#include "sim/sim_broadcast_source.h"
#include "sim/sim_receive_ring.h"

namespace {

using namespace kvdise;
using Clock = std::chrono::steady_clock;

constexpr sim::MacAddress kMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

double LoadAverage() {
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A bench of one PCI card with its ring and a virtual NIC that only counts.
struct Bench {
  sim::Scene scene;
  std::unique_ptr<sim::SimReceiveRing> ring;

  explicit Bench(const std::vector<uint16_t>& pids) {
    sim::SimPciCard& card = scene.AddPciCard();
    scene.AddVirtualNic().RecordFrames(false);
    scene.virtual_nic()->device().KeepLog(false);
    card.audio().KeepLog(false);
    ring = sim::SimReceiveRing::ForPciCard(card);
    scene.Install();
    api::ResetProcessState();
    EnumKVDrivers(nullptr);
    KvDeviceRecord records[15] = {};
    const uint32_t count = EnumKVDrivers(records);
    for (uint32_t i = 0; i < count; ++i) {
      if (records[i].family == 0) Set_Current_KVDrv_Index(i);
    }
    for (uint16_t pid : pids) epAddPid(pid);
    epSetFilterMAC(kMac.data());
  }
  ~Bench() {
    StopFilter();
    api::ReleaseEverythingForTest();
  }
  uint64_t frames() { return scene.virtual_nic()->frame_count(); }
};

std::vector<uint16_t> Pids(int count) {
  std::vector<uint16_t> pids;
  for (int i = 0; i < count; ++i) pids.push_back(static_cast<uint16_t>(0x200 + i));
  return pids;
}

// `count` datagrams of `size` bytes in turn on the PIDs, continuous when
// played in a loop.
std::shared_ptr<const std::vector<uint8_t>> Stream(size_t size, const std::vector<uint16_t>& pids,
                                                   size_t count) {
  sim::MpeStreamGenerator gen;
  for (size_t i = 0; i < count; ++i) {
    gen.AddDatagram(pids[i % pids.size()], kMac, 0xEF010203, 5000, size);
  }
  gen.CloseContinuity();
  return std::make_shared<const std::vector<uint8_t>>(gen.Finish());
}

// About `bytes` of stream: 16 MiB of datagrams of `size` bytes, repeated.
std::shared_ptr<const std::vector<uint8_t>> Recording(size_t size,
                                                      const std::vector<uint16_t>& pids,
                                                      size_t bytes) {
  constexpr size_t kPiece = 16u << 20;
  const auto piece = Stream(size, pids, std::min(bytes, kPiece) / (size + 30));
  auto recording = std::make_shared<std::vector<uint8_t>>();
  recording->reserve(bytes + piece->size());
  while (recording->size() + piece->size() / 2 < bytes) {
    recording->insert(recording->end(), piece->begin(), piece->end());
  }
  return recording;
}

struct Spread {
  double median, low, high;
};

Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// One pass of the pump over the stream in 256 KiB chunks, no pause.
double PumpPass(reception::PumpState* pump, const std::vector<uint8_t>& stream) {
  constexpr size_t kChunk = 256 * 1024;
  const auto start = Clock::now();
  for (size_t at = 0; at < stream.size(); at += kChunk) {
    reception::ScanChunk(pump, stream.data() + at,
                         static_cast<uint32_t>(std::min(kChunk, stream.size() - at)));
  }
  return Seconds(Clock::now() - start);
}

double MemcpyPass(const std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
  const auto start = Clock::now();
  std::memcpy(to.data(), from.data(), from.size());
  benchmark::DoNotOptimize(to.data());
  benchmark::ClobberMemory();
  return Seconds(Clock::now() - start);
}

// The pump's throughput as a share of memcpy's over the same bytes: each
// round copies the recording, then scans it, so both see the same machine.
// pump_per_memcpy is memcpy's time over the pump's (1.0: as fast as memcpy).
// Arguments: datagram size, PIDs, MiB of recording (16 stays in a large
// cache; 208 is the size of a recording that `kvdise receive` is timed on).
void BM_PumpAgainstMemcpy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const auto pids = Pids(static_cast<int>(state.range(1)));
  Bench bench(pids);
  const auto stream = Recording(size, pids, static_cast<size_t>(state.range(2)) << 20);
  std::vector<uint8_t> copy(stream->size());
  reception::PumpState* pump = reception::CreatePumpState(device::g_connection.reception);
  pump->deliveryPause = 0;
  MemcpyPass(*stream, copy);  // both buffers' pages are touched before the first round
  PumpPass(pump, *stream);
  const uint64_t framesBefore = bench.frames();
  std::vector<double> ratios, pumpSeconds, memcpySeconds;
  for (auto _ : state) {
    const double m = MemcpyPass(*stream, copy);
    const double p = PumpPass(pump, *stream);
    state.SetIterationTime(p);
    memcpySeconds.push_back(m);
    pumpSeconds.push_back(p);
    ratios.push_back(m / p);
  }
  const uint64_t delivered = bench.frames() - framesBefore;
  reception::DestroyPumpState(pump);
  const Spread r = SpreadOf(ratios);
  state.counters["pump_per_memcpy"] = r.median;
  state.counters["lowest"] = r.low;
  state.counters["highest"] = r.high;
  state.counters["pump_GB_s"] =
      static_cast<double>(stream->size()) / SpreadOf(pumpSeconds).median / 1e9;
  // The fastest round: on a shared machine the steadiest sign of a change.
  state.counters["pump_best_GB_s"] = static_cast<double>(stream->size()) /
                                     *std::min_element(pumpSeconds.begin(), pumpSeconds.end()) /
                                     1e9;
  state.counters["memcpy_GB_s"] =
      static_cast<double>(stream->size()) / SpreadOf(memcpySeconds).median / 1e9;
  state.counters["datagrams_per_pass"] = static_cast<double>(delivered) / ratios.size();
  state.counters["load"] = LoadAverage();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream->size()));
}
BENCHMARK(BM_PumpAgainstMemcpy)
    ->Args({1400, 1, 16})
    ->Args({100, 1, 16})
    ->Args({1400, 8, 16})
    ->Args({100, 8, 16})
    ->Args({1400, 1, 208})
    ->Args({100, 1, 208})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The pump thread in real time against a source that is always ahead of it:
// the rate it delivers at, its pauses and polls included.
void BM_PumpThreadRealTime(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const auto pids = Pids(1);
  const auto stream = Stream(size, pids, 30000);
  for (auto _ : state) {
    Bench bench(pids);
    bench.scene.clock().set_mode(sim::SimClock::Mode::Real);
    StartFilter();
    while (!bench.ring->mapped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    sim::SimBroadcastSource source(*bench.ring, sim::SimBroadcastSource::FromBytes(stream));
    source.Start();
    while (!(source.finished() && bench.ring->Drained()) && bench.frames() < 30000) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds = Seconds(Clock::now() - start);
    state.SetIterationTime(seconds);
    state.counters["datagrams_s"] = static_cast<double>(bench.frames()) / seconds;
    state.counters["Mbit_s"] = static_cast<double>(bench.frames()) * size * 8 / seconds / 1e6;
    state.counters["load"] = LoadAverage();
  }
}
BENCHMARK(BM_PumpThreadRealTime)
    ->Arg(1500)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

constexpr size_t kLosslessCount = 4000;  // datagrams in the stream played in a loop

// True when the pump keeps up with a source at `datagramsPerSecond` for about
// three seconds: every datagram delivered, no byte overwritten in the ring,
// and the ring drained within a few polls of the source's end. (Without the
// last, a source too fast by a little would pass on the ring's slack: 3 MB
// hold some 20,000 datagrams of 100 bytes.)
bool Lossless(const std::shared_ptr<const std::vector<uint8_t>>& stream,
              double datagramsPerSecond) {
  const auto pids = Pids(1);
  const double bytesPerDatagram = static_cast<double>(stream->size()) / kLosslessCount;
  const auto bitsPerSecond = static_cast<uint64_t>(datagramsPerSecond * bytesPerDatagram * 8);
  const uint32_t loops =
      std::max<uint32_t>(1, static_cast<uint32_t>(3.0 * datagramsPerSecond / kLosslessCount + 0.5));
  Bench bench(pids);
  bench.scene.clock().set_mode(sim::SimClock::Mode::Real);
  StartFilter();
  while (!bench.ring->mapped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sim::SimBroadcastSource source(*bench.ring, sim::SimBroadcastSource::FromBytes(stream, loops),
                                 bitsPerSecond);
  source.Start();
  while (!source.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto until = Clock::now() + std::chrono::milliseconds(60);
  while (!bench.ring->Drained() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool keptUp = bench.ring->Drained();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return keptUp && bench.frames() == uint64_t{kLosslessCount} * loops &&
         bench.ring->overrun_bytes() == 0;
}

// The highest lossless datagram rate, found by halving the interval between
// a rate that loses nothing and one that loses.
void BM_LosslessCeiling(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const auto stream = Stream(size, Pids(1), kLosslessCount);
  for (auto _ : state) {
    double low = 1000, high = 32000;
    if (!Lossless(stream, low)) high = low = 0;
    while (high - low > 500) {
      const double mid = (low + high) / 2;
      (Lossless(stream, mid) ? low : high) = mid;
    }
    state.counters["datagrams_s"] = low;
    state.counters["Mbit_s"] = low * size * 8 / 1e6;
    state.counters["load"] = LoadAverage();
  }
}
BENCHMARK(BM_LosslessCeiling)->Arg(1500)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

// A lone datagram on a quiet PID: time from writing the packets that carry it
// to the frame at the virtual NIC, real 10 ms polls. Each datagram is written
// after a random wait, so it meets the poll at any phase.
void BM_LoneDatagramLatency(benchmark::State& state) {
  const auto pids = Pids(1);
  Bench bench(pids);
  bench.scene.clock().set_mode(sim::SimClock::Mode::Real);
  StartFilter();
  while (!bench.ring->mapped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sim::MpeStreamOptions options;
  options.nullPacketEvery = 1;
  sim::MpeStreamGenerator sync(options);
  sync.AddDatagram(0x300, kMac, 1, 1, 100);  // an unfiltered PID to synchronise on
  const auto preamble = sync.Finish();
  std::atomic<bool> cancel{false};
  bench.ring->WriteAll(preamble.data(), static_cast<uint32_t>(preamble.size()), cancel);
  std::mt19937 random(20);
  std::uniform_int_distribution<int> phase(0, 20000);  // µs, two polls
  std::vector<double> latencies;
  for (auto _ : state) {
    sim::MpeStreamGenerator gen;
    gen.AddDatagram(pids[0], kMac, 0xEF010203, 5000, 1000);
    const auto bytes = gen.Finish();
    std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
    const uint64_t before = bench.frames();
    const auto start = Clock::now();
    bench.ring->WriteAll(bytes.data(), static_cast<uint32_t>(bytes.size()), cancel);
    while (bench.frames() == before) std::this_thread::yield();
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
  state.counters["max_ms"] = latencies.back();
  state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_LoneDatagramLatency)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The CRC_32 check of one section, the pump's largest share of work per
// datagram: 116 bytes carry a 100-byte datagram, 1,416 bytes one of 1,400.
void BM_SectionCrc(benchmark::State& state) {
  std::vector<uint8_t> section(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < section.size(); ++i) section[i] = static_cast<uint8_t>(i * 13 + 7);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvdise::reception::Crc32Mpeg2(section.data(), section.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * section.size()));
  state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_SectionCrc)->Arg(116)->Arg(1416);

// The same check as the pump meets it: each call on the next of many sections
// laid end to end (about 2 MB, more than the L2 cache holds), none of them
// hot. Argument 0 takes sizes from 60 to 200 bytes in a random order, as a
// stream of mixed datagrams brings them.
void BM_SectionCrcRun(benchmark::State& state) {
  constexpr size_t kSections = 16384;
  std::vector<size_t> sizes(kSections, static_cast<size_t>(state.range(0)));
  if (state.range(0) == 0) {
    std::mt19937 random(7);
    for (auto& size : sizes) size = std::uniform_int_distribution<size_t>(60, 200)(random);
  }
  size_t total = 0;
  for (const size_t size : sizes) total += size;
  std::vector<uint8_t> bytes(total);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 7);
  size_t section = 0;
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvdise::reception::Crc32Mpeg2(bytes.data() + at, sizes[section]));
    at += sizes[section];
    if (++section == kSections) section = at = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (total / kSections)));
  state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_SectionCrcRun)->Arg(116)->Arg(0);

}  // namespace

// Reception figures: pump throughput against memcpy, the lossless rate with
// the real 1 ms pause and 10 ms polls, and the latency of a lone datagram.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "api/process_state.h"
#include "device/connection.h"
#include "device/request_codes.h"
#include "kvdise/kvdise.h"
#include "reception/data_pump.h"
#include "sim/mpe_stream_generator.h"
#include "sim/scene.h"
#include "sim/sim_broadcast_source.h"
#include "sim/sim_receive_ring.h"

namespace {

using namespace kvdise;

constexpr sim::MacAddress kMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr size_t kStreamBytes = 16u << 20;

// A bench of one PCI card with its ring and a virtual NIC that only counts.
struct Bench {
  sim::Scene scene;
  std::unique_ptr<sim::SimReceiveRing> ring;
  std::atomic<uint64_t> frames{0};

  explicit Bench(const std::vector<uint16_t>& pids) {
    sim::SimPciCard& card = scene.AddPciCard();
    scene.AddVirtualNic().RecordFrames(false);
    scene.virtual_nic()->device().KeepLog(false);
    card.audio().KeepLog(false);
    scene.virtual_nic()->SetFrameSink([this](const uint8_t*, uint32_t) { ++frames; });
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
};

std::vector<uint16_t> Pids(int count) {
  std::vector<uint16_t> pids;
  for (int i = 0; i < count; ++i) pids.push_back(static_cast<uint16_t>(0x200 + i));
  return pids;
}

// A stream that plays continuously in a loop; `datagrams` tells how many it carries.
std::shared_ptr<const std::vector<uint8_t>> Stream(size_t datagramSize,
                                                   const std::vector<uint16_t>& pids, size_t bytes,
                                                   size_t* datagrams) {
  sim::MpeStreamGenerator gen;
  const size_t count = bytes / (datagramSize + 30);
  for (size_t i = 0; i < count; ++i) {
    gen.AddDatagram(pids[i % pids.size()], kMac, 0xEF010203, 5000, datagramSize);
  }
  gen.CloseContinuity();
  *datagrams = gen.datagrams().size();
  return std::make_shared<const std::vector<uint8_t>>(gen.Finish());
}

// Scans the stream in 256 KiB chunks once per iteration, sleeps excluded;
// returns the sections the pump accepted.
uint64_t RunPumpPasses(benchmark::State& state, const std::vector<uint8_t>& stream) {
  reception::PumpState* pump = reception::CreatePumpState(device::g_connection.reception);
  pump->deliveryPause = 0;
  constexpr size_t kChunk = 256 * 1024;
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      reception::ScanChunk(pump, stream.data() + at,
                           static_cast<uint32_t>(std::min(kChunk, stream.size() - at)));
    }
  }
  const uint64_t accepted = pump->acceptedSections;
  reception::DestroyPumpState(pump);
  return accepted;
}

void BM_PumpThroughput(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const auto pids = Pids(static_cast<int>(state.range(1)));
  Bench bench(pids);
  size_t datagrams = 0;
  const auto stream = Stream(size, pids, kStreamBytes, &datagrams);
  RunPumpPasses(state, *stream);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream->size()));
  state.counters["datagrams"] = static_cast<double>(bench.frames.load());
  state.counters["lost"] =
      static_cast<double>(datagrams * state.iterations() - bench.frames.load());
}
BENCHMARK(BM_PumpThroughput)
    ->Args({1500, 1})
    ->Args({1500, 8})
    ->Args({100, 1})
    ->Args({100, 8})
    ->Unit(benchmark::kMillisecond);

// The same passes with the virtual NIC refusing every batch at once, so the
// figure leaves out what the simulated NIC and the counting sink do with a
// delivery. The pump still builds every frame and makes every request.
void BM_PumpThroughputWithoutNic(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const auto pids = Pids(static_cast<int>(state.range(1)));
  Bench bench(pids);
  bench.scene.virtual_nic()->device().RefuseCode(device::kNicDeliverFrames);
  size_t datagrams = 0;
  const auto stream = Stream(size, pids, kStreamBytes, &datagrams);
  const uint64_t accepted = RunPumpPasses(state, *stream);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream->size()));
  state.counters["datagrams"] = static_cast<double>(accepted);
  state.counters["lost"] = static_cast<double>(datagrams * state.iterations() - accepted);
}
BENCHMARK(BM_PumpThroughputWithoutNic)
    ->Args({1500, 1})
    ->Args({1500, 8})
    ->Args({100, 1})
    ->Args({100, 8})
    ->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kStreamBytes, 0x47);
  std::vector<uint8_t> to(kStreamBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * from.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Real time: the pump's own 1 ms pause and 10 ms polls against a source at a
// fixed bitrate for 10 s. Loss shows as ring overrun or missing datagrams.
void BM_LosslessRate(benchmark::State& state) {
  const uint64_t bitsPerSecond = static_cast<uint64_t>(state.range(0)) * 1000000ull;
  const auto pids = Pids(1);
  size_t datagrams = 0;
  const auto stream = Stream(1500, pids, kStreamBytes, &datagrams);
  const double seconds = 10.0;
  const uint32_t loops = static_cast<uint32_t>(
      std::max(1.0, seconds * static_cast<double>(bitsPerSecond) / 8.0 / stream->size()));
  for (auto _ : state) {
    Bench bench(pids);
    bench.scene.clock().set_mode(sim::SimClock::Mode::Real);
    StartFilter();
    while (!bench.ring->mapped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sim::SimBroadcastSource source(*bench.ring, sim::SimBroadcastSource::FromBytes(stream, loops),
                                   bitsPerSecond);
    source.Start();
    while (!source.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!bench.ring->Drained() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t expected = static_cast<uint64_t>(datagrams) * loops;
    state.counters["Mbit_s"] = static_cast<double>(bitsPerSecond) / 1e6;
    state.counters["lost"] =
        static_cast<double>(expected - std::min<uint64_t>(expected, bench.frames));
    state.counters["overrun_bytes"] = static_cast<double>(bench.ring->overrun_bytes());
    state.counters["lossless"] = bench.frames == expected && bench.ring->overrun_bytes() == 0;
  }
}
BENCHMARK(BM_LosslessRate)
    ->Arg(100)
    ->Arg(150)
    ->Arg(180)
    ->Arg(200)
    ->Arg(400)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A lone datagram on a quiet PID: time from writing the packet that completes
// it to the frame at the virtual NIC, real 10 ms polls.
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
  std::vector<double> latencies;
  for (auto _ : state) {
    sim::MpeStreamGenerator gen;
    gen.AddDatagram(pids[0], kMac, 0xEF010203, 5000, 1000);
    const auto bytes = gen.Finish();
    const uint64_t before = bench.frames;
    const auto start = std::chrono::steady_clock::now();
    bench.ring->WriteAll(bytes.data(), static_cast<uint32_t>(bytes.size()), cancel);
    while (bench.frames == before) std::this_thread::yield();
    latencies.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // a quiet moment between datagrams
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_LoneDatagramLatency)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

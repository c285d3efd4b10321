// The BDA sink's receive rule: bytes per second into the SampleRing by
// sample size, against a plain copy of the same bytes (the rule's floor).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bda/stream_sink.h"
#include "reception/sample_ring.h"

namespace {

using namespace kvdise;

// Feeds equal samples of the chosen size through the sink's receive call into a real ring. The
// ring is allocated, unpaused and attached to the target before the timed loop, so only the
// receive call and one read of the position are measured.
void BM_SinkReceive(benchmark::State& state) {
  const auto sampleSize = static_cast<size_t>(state.range(0));
  reception::SampleRing* ring = reception::AllocateSampleRing();
  ring->paused = 0;
  bda::SinkTarget target;
  bda::AttachRing(target, ring);
  std::vector<uint8_t> sample(sampleSize, 0x47);
  for (auto _ : state) {
    bda::ReceiveSample(&target, sample.data(), static_cast<int32_t>(sampleSize));
    // Reading the write position back each time keeps the ring's progress an observed result.
    benchmark::DoNotOptimize(ring->writePosition.load());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleSize));
  // Detach comes before the free, so the target is off the ring before its memory goes.
  bda::DetachRing(target);
  reception::FreeSampleRing(ring);
}
BENCHMARK(BM_SinkReceive)->Arg(188)->Arg(188 * 7)->Arg(65536)->Arg(4 * 1024 * 1024);

void BM_SinkFloorCopy(benchmark::State& state) {
  const auto sampleSize = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> ring(reception::kSampleRingSize);
  std::vector<uint8_t> sample(sampleSize, 0x47);
  size_t at = 0;
  for (auto _ : state) {
    // The copy is cut at the end of the ring, so memcpy stays inside the buffer and the offset
    // wraps to 0 there.
    const size_t n = sampleSize < ring.size() - at ? sampleSize : ring.size() - at;
    std::memcpy(ring.data() + at, sample.data(), n);
    at = (at + n) % ring.size();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleSize));
}
BENCHMARK(BM_SinkFloorCopy)->Arg(188)->Arg(188 * 7)->Arg(65536);

}  // namespace

# Reception: "./dev bench" builds and runs the benchmarks (pump throughput
# next to memcpy, the lossless rate in real time, the latency of a lone
# datagram); "./dev test" runs every suite again under ThreadSanitizer.
BENCH_BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
TSAN_BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}

cmd_bench() {
  ensure_packages cmake ninja-build g++ libbenchmark-dev
  cmake -S . -B "$BENCH_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVDISE_BUILD_BENCH=ON \
    -DKVDISE_BUILD_TESTS=OFF -DKVDISE_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$BENCH_BUILD_DIR" -j "$JOBS" --target kvdise_bench
  "$BENCH_BUILD_DIR/bench/kvdise_bench" "$@"
  local step
  for step in "${BENCH_STEPS[@]}"; do "$step"; done
}

# Every Linux suite runs again under ThreadSanitizer, the kvdise tool's
# included: most start threads (the pump, the simulated BDA tuners' streaming
# threads, broadcast sources, receive --rate), and a suite that starts one
# later is covered without a list to keep up to date.
reception_tsan_step() {
  ensure_packages cmake ninja-build g++ libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
  cmake -S . -B "$TSAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVDISE_SANITIZE=thread \
    -DKVDISE_BUILD_TOOLS=ON >/dev/null
  cmake --build "$TSAN_BUILD_DIR" -j "$JOBS"
  TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
    ctest --test-dir "$TSAN_BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300
}

EXTRA_HELP+="  bench    build and run the benchmarks (reception throughput, lossless rate, latency)
"
TEST_STEPS+=(reception_tsan_step)

# Reception: "./dev bench" builds and runs the benchmarks (pump throughput
# next to memcpy, the lossless rate in real time, the latency of a lone
# datagram); "./dev test" runs every suite that starts a thread under
# ThreadSanitizer.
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

# The suites whose scenarios start the pump thread or threads of their own.
TSAN_SUITES=(sim reception reception_stress)

reception_tsan_step() {
  ensure_packages cmake ninja-build g++ libgtest-dev libgmock-dev
  cmake -S . -B "$TSAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVDISE_SANITIZE=thread \
    -DKVDISE_BUILD_TOOLS=OFF >/dev/null
  local targets=() suite
  for suite in "${TSAN_SUITES[@]}"; do targets+=("kvdise_tests_$suite"); done
  cmake --build "$TSAN_BUILD_DIR" -j "$JOBS" --target "${targets[@]}"
  for suite in "${TSAN_SUITES[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 "$TSAN_BUILD_DIR/tests/kvdise_tests_$suite" --gtest_brief=1
  done
}

EXTRA_HELP+="  bench    build and run the benchmarks (reception throughput, lossless rate, latency)
"
TEST_STEPS+=(reception_tsan_step)

# Reception: "./dev bench" builds and runs the benchmarks (the pump against
# memcpy in interleaved rounds, the pump thread in real time, the lossless
# ceiling by datagram size, the latency of a lone datagram); "./dev test" runs
# every suite again under ThreadSanitizer.
# KVDISE_BENCH_BASE=<commit> ./dev bench also builds that commit (from git
# archive, beside the work tree, never checked out) with today's benchmark
# sources and prints its figures in the same run, for before/after pairs.
BENCH_BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
TSAN_BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
BENCH_BASE_DIR=${BENCH_BASE_DIR:-build-bench-base}

# The base commit's sources with today's bench/ in $BENCH_BASE_DIR/src.
bench_base_source() {
  local src="$BENCH_BASE_DIR/src"
  rm -rf "$src" && mkdir -p "$src"
  git archive "$KVDISE_BENCH_BASE" | tar -x -C "$src"
  cp bench/*.cpp bench/*.sh bench/CMakeLists.txt "$src/bench/"
}

cmd_bench() {
  ensure_packages cmake ninja-build g++ libbenchmark-dev
  cmake -S . -B "$BENCH_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVDISE_BUILD_BENCH=ON \
    -DKVDISE_BUILD_TESTS=OFF -DKVDISE_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$BENCH_BUILD_DIR" -j "$JOBS" --target kvdise_bench
  if [ -n "${KVDISE_BENCH_BASE:-}" ]; then
    bench_base_source
    cmake -S "$BENCH_BASE_DIR/src" -B "$BENCH_BASE_DIR/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DKVDISE_BUILD_BENCH=ON -DKVDISE_BUILD_TESTS=OFF -DKVDISE_BUILD_TOOLS=OFF >/dev/null
    cmake --build "$BENCH_BASE_DIR/bench" -j "$JOBS" --target kvdise_bench
    # The in-memory figures, before and after in turn for each case, so that
    # both of a pair see the machine in the same state; the real-time ones
    # follow for today's only.
    local case
    echo "dev: the pump against memcpy, $KVDISE_BENCH_BASE (before) and the work tree (after)"
    for case in $("$BENCH_BUILD_DIR/bench/kvdise_bench" --benchmark_list_tests \
      --benchmark_filter=PumpAgainstMemcpy); do
      echo "dev: $case, before and after"
      "$BENCH_BASE_DIR/bench/bench/kvdise_bench" --benchmark_filter="^$case\$" 2>&1 | grep "^BM_"
      "$BENCH_BUILD_DIR/bench/kvdise_bench" --benchmark_filter="^$case\$" 2>&1 | grep "^BM_"
    done
    "$BENCH_BUILD_DIR/bench/kvdise_bench" --benchmark_filter=-PumpAgainstMemcpy "$@"
  else
    "$BENCH_BUILD_DIR/bench/kvdise_bench" "$@"
  fi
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

EXTRA_HELP+="  bench    build and run the benchmarks (pump against memcpy, real-time rate, lossless
           ceiling, latency, receive against cat); KVDISE_BENCH_BASE=<commit> adds before figures
"
TEST_STEPS+=(reception_tsan_step)

# ./dev fuzz [seconds]: builds every fuzz target with clang (ASan + UBSan) and
# runs each for a bounded time over its seed corpus fuzz/corpus/<name>/.
# "./dev test" runs them briefly: four targets of 15 s keep the step at a minute.
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_TEST_SECONDS=${FUZZ_TEST_SECONDS:-15}

# The run's rate from libFuzzer's final statistics.
fuzz_print_rate() {
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$2")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$2")
  echo "dev: $1: ${rate:-?} execs/s (${runs:-?} inputs)"
}

cmd_fuzz() {
  local seconds=${1:-60}
  ensure_packages clang libclang-rt-14-dev cmake ninja-build
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKVDISE_BUILD_FUZZ=ON -DKVDISE_BUILD_TESTS=OFF -DKVDISE_BUILD_TOOLS=OFF \
    -DKVDISE_SANITIZE=address,undefined >/dev/null
  cmake --build "$FUZZ_BUILD_DIR" -j "$JOBS"
  local target name corpus work
  for target in "$FUZZ_BUILD_DIR"/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="fuzz/corpus/$name"
    work="$FUZZ_BUILD_DIR/corpus/$name"
    mkdir -p "$work"
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    echo "dev: fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" 2>"$FUZZ_BUILD_DIR/$name.log" \
      || { tail -n 60 "$FUZZ_BUILD_DIR/$name.log"; return 1; }
    fuzz_print_rate "$name" "$FUZZ_BUILD_DIR/$name.log"
  done
}

fuzz_test_step() { cmd_fuzz "$FUZZ_TEST_SECONDS"; }

EXTRA_HELP+="  fuzz     build the fuzz targets (clang, ASan+UBSan) and run each [seconds]
"
TEST_STEPS+=(fuzz_test_step)

# The kvdise tool: "./dev bench" also measures receive into a pcap and to
# /dev/null against the cat floor, and mpe-stream against cat of its output,
# with a Release build of the tool, on tmpfs and on the file system of the
# build directory (a disk's, as a rule); with KVDISE_BENCH_BASE, the base
# commit's tool joins the rounds.
CLI_BENCH_BUILD_DIR=${CLI_BENCH_BUILD_DIR:-build-bench-cli}

cli_receive_floor_bench() {
  ensure_packages cmake ninja-build g++ libcli11-dev libedit-dev nlohmann-json3-dev time strace
  cmake -S . -B "$CLI_BENCH_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVDISE_BUILD_TESTS=OFF \
    -DKVDISE_BUILD_TOOLS=ON >/dev/null
  cmake --build "$CLI_BENCH_BUILD_DIR" -j "$JOBS" --target kvdise_cli
  local kvdise="$CLI_BENCH_BUILD_DIR/tools/kvdise/kvdise" base=""
  if [ -n "${KVDISE_BENCH_BASE:-}" ]; then
    [ -d "$BENCH_BASE_DIR/src" ] || bench_base_source
    cmake -S "$BENCH_BASE_DIR/src" -B "$BENCH_BASE_DIR/cli" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DKVDISE_BUILD_TESTS=OFF -DKVDISE_BUILD_TOOLS=ON >/dev/null
    cmake --build "$BENCH_BASE_DIR/cli" -j "$JOBS" --target kvdise_cli
    base="$BENCH_BASE_DIR/cli/tools/kvdise/kvdise"
  fi
  KVDISE_FLOOR_DIR=/dev/shm bench/receive_floor.sh "$kvdise" 7 "$base"
  KVDISE_FLOOR_DIR="$CLI_BENCH_BUILD_DIR" bench/receive_floor.sh "$kvdise" 7 "$base"
}

BENCH_STEPS+=(cli_receive_floor_bench)

# kvdise.exe writes --json with nlohmann-json too (header-only, from the
# Linux include folder).
WINDOWS_PACKAGES+=(nlohmann-json3-dev)

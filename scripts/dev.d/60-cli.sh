# The kvdise tool: "./dev bench" also measures receive into a pcap against
# the cat floor, with a Release build of the tool, on tmpfs and on the file
# system of the build directory (a disk's, as a rule).
CLI_BENCH_BUILD_DIR=${CLI_BENCH_BUILD_DIR:-build-bench-cli}

cli_receive_floor_bench() {
  ensure_packages cmake ninja-build g++ libcli11-dev nlohmann-json3-dev
  cmake -S . -B "$CLI_BENCH_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVDISE_BUILD_TESTS=OFF \
    -DKVDISE_BUILD_TOOLS=ON >/dev/null
  cmake --build "$CLI_BENCH_BUILD_DIR" -j "$JOBS" --target kvdise_cli
  local kvdise="$CLI_BENCH_BUILD_DIR/tools/kvdise/kvdise"
  KVDISE_FLOOR_DIR=/dev/shm bench/receive_floor.sh "$kvdise" 7
  KVDISE_FLOOR_DIR="$CLI_BENCH_BUILD_DIR" bench/receive_floor.sh "$kvdise" 7
}

BENCH_STEPS+=(cli_receive_floor_bench)

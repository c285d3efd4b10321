# The kvdise tool: "./dev bench" also measures receive into a pcap against
# the cat floor, with a Release build of the tool.
CLI_BENCH_BUILD_DIR=${CLI_BENCH_BUILD_DIR:-build-bench-cli}

cli_receive_floor_bench() {
  ensure_packages cmake ninja-build g++ libcli11-dev
  cmake -S . -B "$CLI_BENCH_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVDISE_BUILD_TESTS=OFF \
    -DKVDISE_BUILD_TOOLS=ON >/dev/null
  cmake --build "$CLI_BENCH_BUILD_DIR" -j "$JOBS" --target kvdise_cli
  bench/receive_floor.sh "$CLI_BENCH_BUILD_DIR/tools/kvdise/kvdise"
}

BENCH_STEPS+=(cli_receive_floor_bench)

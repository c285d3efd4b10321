# "./dev test" runs every Linux suite again with AddressSanitizer and
# UndefinedBehaviorSanitizer: an overflow that a check further on would hide
# (a host buffer written one byte too far, a length trusted before the frame
# builder refuses it) then fails the suite instead of passing unseen.
# Every suite runs, not a selection: a one-byte overrun of a BDA friendly-name
# copy, for one, is seen only here, by the bda, device, reception,
# reception_stress and cli suites, which build or enumerate BDA graphs.
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}

address_sanitizer_step() {
  ensure_packages cmake ninja-build g++ libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
  cmake -S . -B "$ASAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKVDISE_SANITIZE=address,undefined -DKVDISE_BUILD_TOOLS=ON >/dev/null
  cmake --build "$ASAN_BUILD_DIR" -j "$JOBS"
  ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}" \
    ctest --test-dir "$ASAN_BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300
}

TEST_STEPS+=(address_sanitizer_step)

# The device bridge (cmake/windows_bridge.cmake) runs inside the Windows test
# step: its driver is built against mingw-w64's DDK headers, and its suites
# keep wine servers of their own running in build-windows/bridge-prefix,
# bridge-dll-prefix and bridge-tool-prefix, which the suites' last tests end.
# This step ends them as well when a run was cut short, so no wine process is
# left behind.
WINDOWS_PACKAGES+=(mingw-w64-i686-dev)

bridge_test_step() {
  local prefix
  for prefix in "$WINDOWS_BUILD_DIR"/bridge-prefix "$WINDOWS_BUILD_DIR"/bridge-*-prefix; do
    [ -d "$prefix" ] || continue
    WINEPREFIX="$(cd "$prefix" && pwd)" timeout 30 wineserver -k 2>/dev/null || true
  done
}

TEST_STEPS+=(bridge_test_step)

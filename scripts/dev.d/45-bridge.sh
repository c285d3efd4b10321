# The device bridge (cmake/windows_bridge.cmake) runs inside the Windows test
# step: its driver is built against mingw-w64's DDK headers, and its suites
# keep a wine server of their own running in build-windows/bridge-prefix,
# which the suites' last test ends. This step ends it as well when a run was
# cut short, so no wine process is left behind.
WINDOWS_PACKAGES+=(mingw-w64-i686-dev)

bridge_test_step() {
  local prefix="$WINDOWS_BUILD_DIR/bridge-prefix"
  [ -d "$prefix" ] || return 0
  WINEPREFIX="$(cd "$prefix" && pwd)" timeout 30 wineserver -k 2>/dev/null || true
}

TEST_STEPS+=(bridge_test_step)

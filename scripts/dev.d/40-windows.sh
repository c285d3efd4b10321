# ./dev windows: cross-builds KvDise.dll for 32-bit Windows (mingw-w64 i686),
# its import library and kvdise.exe, the command-line tool on the DLL. "./dev test" also builds the Windows test programs
# and runs them under wine, in a wine prefix of their own in the build tree.
WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest libcli11-dev)

# wine32 is an i386 package: the architecture must be known to dpkg first.
ensure_wine() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [ "$(id -u)" != 0 ]; then
      echo "dev: wine needs the i386 architecture (as root: dpkg --add-architecture i386)" >&2
      exit 1
    fi
    dpkg --add-architecture i386
    apt_updated=0  # the package lists must now include i386
  fi
  ensure_packages wine wine32:i386
}

configure_windows() {
  ensure_packages "${WINDOWS_PACKAGES[@]}"
  cmake -S . -B "$WINDOWS_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DKVDISE_BUILD_TOOLS=ON >/dev/null
}

cmd_windows() {
  configure_windows
  cmake --build "$WINDOWS_BUILD_DIR" -j "$JOBS" --target kvdise_import_library kvdise_tool
  echo "dev: $WINDOWS_BUILD_DIR/bin/KvDise.dll, $WINDOWS_BUILD_DIR/libKvDise.dll.a," \
    "$WINDOWS_BUILD_DIR/bin/kvdise.exe"
}

windows_test_step() {
  ensure_wine
  configure_windows
  cmake --build "$WINDOWS_BUILD_DIR" -j "$JOBS"
  local status=0
  ctest --test-dir "$WINDOWS_BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300 || status=$?
  # Leave no wine server running behind the tests.
  WINEPREFIX="$(cd "$WINDOWS_BUILD_DIR" && pwd)/wineprefix" timeout 30 wineserver -w 2>/dev/null || true
  return $status
}

EXTRA_HELP+="  windows  cross-build KvDise.dll, its import library and kvdise.exe (mingw-w64 i686)
"
TEST_STEPS+=(windows_test_step)

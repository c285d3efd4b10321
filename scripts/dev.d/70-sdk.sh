# The SDK: ./dev docs (the reference manual), ./dev package (the Windows
# package), and the test steps of the manual. The header, import-library,
# version-resource, example and package tests are ctest tests of the Linux
# and Windows builds (cmake/sdk.cmake, cmake/windows_sdk.cmake).
# Debian's tools: doxygen (manual), llvm (llvm-dlltool: KvDise.lib), lld
# (lld-link) and clang (the example in Microsoft mode), make (the example's
# Makefile).
SDK_PACKAGES=(doxygen llvm lld clang make pkg-config)
LINUX_PACKAGES+=("${SDK_PACKAGES[@]}")
WINDOWS_PACKAGES+=("${SDK_PACKAGES[@]}")

cmd_docs() {
  build_linux >/dev/null
  cmake --build "$BUILD_DIR" --target kvdise_docs
  echo "dev: $BUILD_DIR/docs/html/index.html"
}

cmd_package() {
  configure_windows
  cmake --build "$WINDOWS_BUILD_DIR" -j "$JOBS" --target kvdise_package
  echo "dev: $WINDOWS_BUILD_DIR/package/KvDise-$(sdk_version)-win32.zip" \
    "(debug information: KvDise-$(sdk_version)-win32-debug.zip)"
}

sdk_version() {
  sed -n 's/^project(KvDise VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
}

# The manual with every doxygen warning an error: an undocumented export fails.
docs_test_step() {
  cmake --build "$BUILD_DIR" --target kvdise_docs
}

EXTRA_HELP+="  docs     build the reference manual (doxygen) into $BUILD_DIR/docs/html
  package  build the Windows package KvDise-<version>-win32.zip (mingw-w64, llvm)
"
TEST_STEPS+=(docs_test_step)

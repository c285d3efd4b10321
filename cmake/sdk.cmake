# The Linux SDK: installing libkvdise.so, its headers, the kvdise tool, a
# pkg-config file and a CMake package; the reference manual (doxygen); and the
# tests of the headers and of the installed library. Included by the
# top-level CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# --- install ---------------------------------------------------------------
install(TARGETS kvdise LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/kvdise DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
if(TARGET kvdise_cli)
  install(TARGETS kvdise_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The simulated bench's headers: a Linux host puts its receivers on the
# library's default scene through sim/scene.h (the library exports the bench).
set(KVDISE_SIM_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kvdise-sim)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sim DESTINATION ${KVDISE_SIM_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "linux_library" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/src/platform/platform.h ${CMAKE_SOURCE_DIR}/src/platform/bda_platform.h
        DESTINATION ${KVDISE_SIM_INCLUDEDIR}/platform)
# The virtual NIC's sink takes the pump's frame batch.
install(FILES ${CMAKE_SOURCE_DIR}/src/reception/frame_batch.h
        DESTINATION ${KVDISE_SIM_INCLUDEDIR}/reception)

# Both files find the prefix relative to themselves, so the install can move.
file(RELATIVE_PATH KVDISE_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
file(RELATIVE_PATH KVDISE_CONFIG_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/cmake/KvDise /p)
set(KVDISE_GENERATED ${CMAKE_BINARY_DIR}/sdk)
configure_file(${CMAKE_SOURCE_DIR}/cmake/kvdise.pc.in ${KVDISE_GENERATED}/kvdise.pc @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/kvdise-sim.pc.in ${KVDISE_GENERATED}/kvdise-sim.pc @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/KvDiseConfig.cmake.in ${KVDISE_GENERATED}/KvDiseConfig.cmake
               @ONLY)
write_basic_package_version_file(${KVDISE_GENERATED}/KvDiseConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${KVDISE_GENERATED}/kvdise.pc ${KVDISE_GENERATED}/kvdise-sim.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${KVDISE_GENERATED}/KvDiseConfig.cmake ${KVDISE_GENERATED}/KvDiseConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KvDise)

include(${CMAKE_SOURCE_DIR}/cmake/docs.cmake)

# --- tests -----------------------------------------------------------------
# The plain build runs them: a sanitizer build's library needs its runtime in
# every consumer, and the headers compile the same there.
if(NOT KVDISE_BUILD_TESTS OR KVDISE_SANITIZE)
  return()
endif()
# The headers in every C and C++ dialect, with each compiler there is.
find_program(KVDISE_GCC gcc)
find_program(KVDISE_GXX g++)
find_program(KVDISE_CLANG clang)
find_program(KVDISE_CLANGXX clang++)
add_test(NAME sdk_header_dialects
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/header_dialects
                 -DGCC=${KVDISE_GCC} -DGXX=${KVDISE_GXX} -DCLANG=${KVDISE_CLANG}
                 -DCLANGXX=${KVDISE_CLANGXX} -P ${CMAKE_SOURCE_DIR}/tests/sdk/check_header_dialects.cmake)
# An install into an empty prefix, used through find_package and pkg-config;
# the example host runs on the installed library.
add_test(NAME sdk_linux_install
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DWORK=${CMAKE_BINARY_DIR}/install_test -DGENERATOR=${CMAKE_GENERATOR}
                 -P ${CMAKE_SOURCE_DIR}/tests/sdk/check_linux_install.cmake)
set_tests_properties(sdk_linux_install PROPERTIES TIMEOUT 600)

# The device bridge: the unmodified KvDise.dll against kernel device I/O
# under wine. Included by cmake/windows_tests.cmake (wine found).
#   kvdisebridge.sys        test-only kernel driver: the receivers' device objects,
#                           every request forwarded to a user-mode device server
#   kvdise_bridge_install   installs and starts the driver in a wine prefix
#   kvdise_bridge_tests     loads KvDise.dll with LoadLibrary and serves the
#                           scene's simulated devices through the driver
#   kvdise_bridge_bda       the same for BDA receivers: the fake tuner in wine's
#                           filter graph, the virtual NIC through the driver
# ctest: bridge_prefix and bridge_dll_prefix each copy the build tree's
# prepared prefix, keep its wine server running and start the driver in it;
# bridge_stop and bridge_dll_stop end those wine servers.
set(KVDISE_BRIDGE_DIR ${KVDISE_WINTEST_DIR}/bridge)
set(KVDISE_BRIDGE_PREFIX ${CMAKE_BINARY_DIR}/bridge-prefix)
set(KVDISE_BRIDGE_DRIVER ${CMAKE_BINARY_DIR}/bin/kvdisebridge.sys)

# A native-subsystem image that imports ntoskrnl.exe only: built with the
# compiler directly, so that none of the Windows programs' libraries or
# start files get in.
find_path(KVDISE_DDK_INCLUDE ntddk.h PATHS /usr/${KVDISE_MINGW_TRIPLE}/include/ddk
          /usr/share/mingw-w64/include/ddk NO_CMAKE_FIND_ROOT_PATH)
if(NOT KVDISE_DDK_INCLUDE)
  message(WARNING "mingw-w64 DDK headers not found: the device bridge is not built")
  return()
endif()
add_custom_command(
  OUTPUT ${KVDISE_BRIDGE_DRIVER}
  COMMAND ${CMAKE_C_COMPILER} -O2 -Wall -Wno-unused-parameter -ffreestanding -fno-stack-protector
          -I${KVDISE_DDK_INCLUDE} -I${KVDISE_WINTEST_DIR} -shared -nostdlib -nostartfiles
          -Wl,--subsystem,native -Wl,--entry,_DriverEntry@8 -Wl,--image-base,0x10000
          -o ${KVDISE_BRIDGE_DRIVER} ${KVDISE_BRIDGE_DIR}/driver/bridge_driver.c -lntoskrnl -lgcc
  DEPENDS ${KVDISE_BRIDGE_DIR}/driver/bridge_driver.c ${KVDISE_BRIDGE_DIR}/bridge_protocol.h
  COMMENT "Building the bridge driver kvdisebridge.sys"
  VERBATIM)
add_custom_target(kvdise_bridge_driver ALL DEPENDS ${KVDISE_BRIDGE_DRIVER})

add_executable(kvdise_bridge_install ${KVDISE_BRIDGE_DIR}/bridge_install.cpp)
target_include_directories(kvdise_bridge_install PRIVATE ${KVDISE_WINTEST_DIR})
target_link_libraries(kvdise_bridge_install PRIVATE setupapi advapi32)
add_dependencies(kvdise_bridge_install kvdise_bridge_driver)

# The test host: KvDise.dll comes in by LoadLibrary, never by the import library.
file(GLOB KVDISE_BRIDGE_TEST_SOURCES CONFIGURE_DEPENDS ${KVDISE_BRIDGE_DIR}/*_test.cpp)
add_executable(kvdise_bridge_tests ${KVDISE_BRIDGE_TEST_SOURCES} ${KVDISE_BRIDGE_DIR}/device_server.cpp
                                   ${KVDISE_BRIDGE_DIR}/bridge_fixture.cpp)
target_include_directories(kvdise_bridge_tests PRIVATE ${KVDISE_WINTEST_DIR} ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(kvdise_bridge_tests PRIVATE kvdise_sim gtest gtest_main)
add_dependencies(kvdise_bridge_tests kvdise kvdise_bridge_install)

find_program(KVDISE_WINESERVER NAMES wineserver PATHS /usr/lib/wine)

# A wine prefix of its own with the driver running, for a set of test
# programs: <fixture>_prefix prepares it, <fixture>_stop ends its wine server.
# Programs of different prefixes run side by side, those of one prefix one
# after another (one driver, one set of devices).
function(kvdise_bridge_prefix fixture directory)
  add_test(NAME ${fixture}_prefix
           COMMAND ${CMAKE_COMMAND} -DSOURCE=${KVDISE_WINEPREFIX} -DPREFIX=${directory}
                   -DWINE=${KVDISE_WINE} -DWINESERVER=${KVDISE_WINESERVER}
                   -DINSTALLER=$<TARGET_FILE:kvdise_bridge_install> -DDRIVER=${KVDISE_BRIDGE_DRIVER}
                   -P ${CMAKE_SOURCE_DIR}/cmake/bridge_prefix.cmake)
  set_tests_properties(${fixture}_prefix PROPERTIES FIXTURES_SETUP ${fixture}
                                                    FIXTURES_REQUIRED wine TIMEOUT 120)
  add_test(NAME ${fixture}_stop
           COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${directory} ${KVDISE_WINESERVER} -k)
  set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 60)
endfunction()

# Runs test program `target` in the prefix of `fixture` (the emulator of the
# other suites names their prefix), with the arguments that follow.
function(kvdise_bridge_test target fixture directory)
  add_test(NAME ${target}
           COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${directory} WINEDEBUG=-all DISPLAY=
                   WINEDLLOVERRIDES=mscoree,mshtml= ${KVDISE_WINE} $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED ${fixture} TIMEOUT 300
                                            RESOURCE_LOCK ${fixture}_devices)
endfunction()

# The DLL's own host waits out two 10 s request limits: it has a prefix of its own.
kvdise_bridge_prefix(bridge_dll ${CMAKE_BINARY_DIR}/bridge-dll-prefix)
kvdise_bridge_test(kvdise_bridge_tests bridge_dll ${CMAKE_BINARY_DIR}/bridge-dll-prefix)
kvdise_bridge_prefix(bridge ${KVDISE_BRIDGE_PREFIX})

# BDA receivers through the DLL: a prefix of its own, the fake tuner
# registered in it after the driver started and unregistered before its wine
# server ends.
set(KVDISE_BRIDGE_BDA_PREFIX ${CMAKE_BINARY_DIR}/bridge-bda-prefix)
kvdise_bridge_prefix(bridge_bda ${KVDISE_BRIDGE_BDA_PREFIX})
set(KVDISE_BRIDGE_BDA_WINE ${CMAKE_COMMAND} -E env WINEPREFIX=${KVDISE_BRIDGE_BDA_PREFIX}
                           WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES=mscoree,mshtml= ${KVDISE_WINE})
add_test(NAME bridge_bda_register
         COMMAND ${KVDISE_BRIDGE_BDA_WINE} regsvr32 /s Z:$<TARGET_FILE:fake_bda>)
set_tests_properties(bridge_bda_register PROPERTIES FIXTURES_SETUP bridge_bda_fake
                                                    FIXTURES_REQUIRED bridge_bda TIMEOUT 60)
add_test(NAME bridge_bda_unregister
         COMMAND ${KVDISE_BRIDGE_BDA_WINE} regsvr32 /u /s Z:$<TARGET_FILE:fake_bda>)
set_tests_properties(bridge_bda_unregister PROPERTIES FIXTURES_CLEANUP bridge_bda_fake
                                                      FIXTURES_REQUIRED bridge_bda TIMEOUT 60)
add_executable(kvdise_bridge_bda ${KVDISE_BRIDGE_DIR}/bda/bda_through_bridge_test.cpp
                                 ${KVDISE_BRIDGE_DIR}/device_server.cpp
                                 ${KVDISE_BRIDGE_DIR}/bridge_fixture.cpp
                                 ${KVDISE_WINTEST_DIR}/support/fake_bda_registry.cpp
                                 ${KVDISE_WINTEST_DIR}/support/bda_session_checks.cpp)
target_include_directories(kvdise_bridge_bda PRIVATE ${KVDISE_WINTEST_DIR} ${CMAKE_SOURCE_DIR}/tests
                                                     ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
# ntdll: NtQueryObject names the object types of open handles.
target_link_libraries(kvdise_bridge_bda PRIVATE kvdise_sim gtest gtest_main ole32 oleaut32 strmiids
                                                uuid ntdll)
add_dependencies(kvdise_bridge_bda kvdise fake_bda kvdise_bridge_install)
kvdise_bridge_test(kvdise_bridge_bda bridge_bda ${KVDISE_BRIDGE_BDA_PREFIX})
set_property(TEST kvdise_bridge_bda APPEND PROPERTY FIXTURES_REQUIRED bridge_bda_fake)

# The scenario suites through the bridge: the suites of tests/<x>/ with the
# library linked in, on the hybrid platform whose devices and interface
# lookup are the real Win32 ones, served by the scene through the driver.
# Every scenario of these suites runs this way.
add_library(kvdise_bridge_support STATIC ${KVDISE_TEST_SUPPORT}
                                         ${KVDISE_WINTEST_DIR}/support/hybrid_platform.cpp
                                         ${KVDISE_BRIDGE_DIR}/bridged_platform.cpp
                                         ${KVDISE_BRIDGE_DIR}/device_server.cpp
                                         ${KVDISE_BRIDGE_DIR}/bridged_main.cpp)
target_include_directories(kvdise_bridge_support PUBLIC ${CMAKE_SOURCE_DIR}/tests ${KVDISE_WINTEST_DIR})
target_link_libraries(kvdise_bridge_support PUBLIC kvdise_sim kvdise_win32_objects shlwapi gtest gmock)

foreach(dir ${KVDISE_TEST_DIRS})
  get_filename_component(name ${dir} NAME)
  if(NOT TARGET kvdise_wine_tests_${name})
    continue()
  endif()
  get_target_property(sources kvdise_wine_tests_${name} SOURCES)
  add_executable(kvdise_bridge_suite_${name} ${sources})
  target_link_libraries(kvdise_bridge_suite_${name} PRIVATE kvdise_bridge_support)
  kvdise_bridge_test(kvdise_bridge_suite_${name} bridge ${KVDISE_BRIDGE_PREFIX})
endforeach()

# kvdise.exe under wine: the Linux tool's simulated rig, served through the
# driver by kvdise_bridge_rig, and the unmodified tool run against it. A
# prefix of its own, so that it runs beside the other bridge suites.
if(TARGET kvdise_tool)
  add_executable(kvdise_bridge_rig ${KVDISE_BRIDGE_DIR}/rig_host.cpp
                                   ${KVDISE_BRIDGE_DIR}/remote_ring.cpp
                                   ${KVDISE_BRIDGE_DIR}/device_server.cpp
                                   ${KVDISE_TOOL_DIR}/rig_simulated.cpp
                                   ${KVDISE_TOOL_DIR}/rig_tuning.cpp
                                   ${KVDISE_TOOL_DIR}/rig_dish_cam.cpp)
  target_include_directories(kvdise_bridge_rig PRIVATE ${KVDISE_WINTEST_DIR} ${KVDISE_TOOL_DIR})
  target_include_directories(kvdise_bridge_rig SYSTEM PRIVATE ${KVDISE_CLI11_VIEW})
  target_link_libraries(kvdise_bridge_rig PRIVATE kvdise_sim)
  add_dependencies(kvdise_bridge_rig kvdise_tool kvdise_bridge_install)

  set(KVDISE_BRIDGE_TOOL_PREFIX ${CMAKE_BINARY_DIR}/bridge-tool-prefix)
  kvdise_bridge_prefix(bridge_tool ${KVDISE_BRIDGE_TOOL_PREFIX})
  # kvdise_exe_<name>: `kvdise.exe <arguments>` passes when its output
  # matches `expected` and it exited with 0. KVDISE_RIG_OPTIONS go to the rig.
  function(kvdise_exe_test name expected)
    add_test(NAME kvdise_exe_${name}
             COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${KVDISE_BRIDGE_TOOL_PREFIX} WINEDEBUG=-all
                     DISPLAY= WINEDLLOVERRIDES=mscoree,mshtml= ${KVDISE_WINE}
                     $<TARGET_FILE:kvdise_bridge_rig> ${KVDISE_RIG_OPTIONS}
                     $<TARGET_FILE_NAME:kvdise_tool> ${ARGN})
    set_tests_properties(kvdise_exe_${name} PROPERTIES
      FIXTURES_REQUIRED bridge_tool TIMEOUT 300 RESOURCE_LOCK bridge_tool_devices
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      PASS_REGULAR_EXPRESSION "${expected}.*rig: kvdise.exe exited with 0\r?\n")
  endfunction()
  kvdise_exe_test(list "3 receiver\\(s\\)" list)
  kvdise_exe_test(tune "LockChannel\\(dish 1, 11720 MHz, 27500 ksym/s, h\\): 0 \\(locked\\)\nlock yes"
                  tune --frequency 11720 --symbol-rate 27500 --polarisation h --dish 1)
  kvdise_exe_test(signal_watch "0 \\(locked\\)\n.*s  lock yes.*s  lock yes.*s  lock yes"
                  signal --frequency 11720 --symbol-rate 27500 --polarisation h --watch --count 3
                  --interval 100)
  kvdise_exe_test(motor "DriveEast: 0 \\(sent\\)\r?\nStopMotor: 0 \\(sent\\)\r?\nGotoSatPosition\\(3\\): 0"
                  motor east stop goto 3)
  kvdise_exe_test(diseqc "SetDiseCom2\\(0xE0, 0x10, 0x38, 0xF6\\): 0 \\(accepted\\)"
                  diseqc port 2 --horizontal)
  kvdise_exe_test(goto_sat "motor angle -10.1022 degrees \\(east\\), elevation 32.6857"
                  goto-sat --sat 19.2E --lon 10.0E --lat 50.0N)
  kvdise_exe_test(ci "Serial 0123 4567 89.*CloseCIMenu: 0" ci --script "1,,q")
  kvdise_exe_test(demo "demo finished" demo)
  # The receive ring in kvdise.exe's process, 300 datagrams in it.
  set(KVDISE_RIG_OPTIONS --stream 300)
  kvdise_exe_test(receive "accepted sections 300, deliveries [1-9][0-9]*, bytes delivered [1-9].*rig: the virtual NIC took 300 frames\r?\n"
                  receive --pid 100 --mac 02:00:00:00:00:01 --datagrams 300 --seconds 60)
endif()

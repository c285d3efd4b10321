cmake_minimum_required(VERSION 3.24)
# Installs the build into an empty prefix and uses it as a host developer
# would: a tiny project through find_package(KvDise) and through pkg-config,
# the example host through find_package (run on its simulated bench), and the
# installed kvdise tool.
#   cmake -DSOURCE_DIR=<repo> -DBUILD_DIR=<build> -DWORK=<dir> -DGENERATOR=<generator>
#         -P check_linux_install.cmake
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect what pattern)
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected '${pattern}', got:\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/kvdise/kvdise.h include/kvdise-sim/sim/scene.h bin/kvdise)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE libraries "${prefix}/*/libkvdise.so")
file(GLOB_RECURSE configs "${prefix}/*/KvDiseConfig.cmake")
file(GLOB_RECURSE pcs "${prefix}/*/kvdise.pc")
if(NOT libraries OR NOT configs OR NOT pcs)
  message(FATAL_ERROR "missing: libkvdise.so '${libraries}', KvDiseConfig.cmake '${configs}', "
                      "kvdise.pc '${pcs}'")
endif()
get_filename_component(libdir "${libraries}" DIRECTORY)
get_filename_component(pcdir "${pcs}" DIRECTORY)
set(runtime ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir})

# find_package, with the build tree out of sight: only the prefix is given.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/sdk/consumer -B ${WORK}/consumer -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${runtime} ${WORK}/consumer/consumer)
expect("find_package consumer" "receivers 0, InitDise 1120")

# pkg-config.
find_program(PKG_CONFIG pkg-config REQUIRED)
find_program(CC NAMES cc gcc REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir} ${PKG_CONFIG} --cflags --libs kvdise
                OUTPUT_VARIABLE pcflags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config kvdise failed")
endif()
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
run(${CC} -std=c89 -Wall -Wextra -pedantic -Werror -o ${WORK}/pkgconfig_consumer
    ${SOURCE_DIR}/tests/sdk/consumer/consumer.c ${pcflags})
run(${runtime} ${WORK}/pkgconfig_consumer)
expect("pkg-config consumer" "receivers 0, InitDise 1120")

# The example host through find_package, on the bench it sets up.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK}/example -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK}/example)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} KVDISE_BENCH_DATAGRAMS=200
    ${WORK}/example/receive_frames 200)
expect("example" "1 receiver\\(s\\)\n  0: SKY-KA \\(PCI card\\)\nopened receiver 0\nLockChannel 11720 MHz H 27500 ksym/s: 0 \\(locked\\)\nsignal: strength [0-9]+, quality [0-9]+, locked\n.*accepted sections 200, deliveries [1-9][0-9]*, bytes delivered [1-9][0-9]*\nreceived 200 of 200\n")
message(STATUS "example on the installed library:\n${out}")

# The installed tool runs from the prefix.
run(${runtime} ${prefix}/bin/kvdise --version)

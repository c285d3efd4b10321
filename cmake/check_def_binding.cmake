cmake_minimum_required(VERSION 3.24)
# The module-definition file binds each export to <function>@<bytes>: a DLL
# whose export list states the right argument bytes links, one that states
# other bytes does not (no fuzzy stdcall matching).
#   cmake -DCXX=<cross g++> -DWORK=<dir> -DSOURCE_DIR=<repo> -P check_def_binding.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/probe.cpp"
     "extern \"C\" unsigned __stdcall Probe(unsigned value) { return value; }\n")

function(link_with bytes how out_result)
  file(WRITE "${WORK}/probe_${bytes}.exports" "Probe ${bytes} ${how}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DDEF=${WORK}/probe_${bytes}.def
                          -DIMPORTS=${WORK}/probe_${bytes}.imports.def -DLIST=${WORK}/probe_${bytes}.txt
                          -DEXPORTS=${WORK}/probe_${bytes}.exports
                          -P ${SOURCE_DIR}/cmake/make_def.cmake
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make_def.cmake failed on 'Probe ${bytes} ${how}'")
  endif()
  execute_process(COMMAND ${CXX} -shared -static -Wl,--disable-stdcall-fixup -o
                          ${WORK}/probe_${bytes}.dll ${WORK}/probe.cpp ${WORK}/probe_${bytes}.def
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  set(${out_result} ${status} PARENT_SCOPE)
endfunction()

link_with(4 decorated right)
link_with(8 decorated wrong)
link_with(0 "" plain_wrong)
if(NOT right EQUAL 0)
  message(FATAL_ERROR "the export with its real argument bytes did not link")
endif()
if(wrong EQUAL 0 OR plain_wrong EQUAL 0)
  message(FATAL_ERROR "an export with wrong argument bytes linked")
endif()

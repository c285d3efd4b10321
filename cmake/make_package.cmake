cmake_minimum_required(VERSION 3.24)
# Lays out and zips the Windows package KvDise-<version>-win32.zip, with the
# debug information of its programs in KvDise-<version>-win32-debug.zip.
#   cmake -DNAME=KvDise-<v>-win32 -DOUT=<dir> -DDLL= -DEXE= -DMINGW_LIBRARY= -DMS_LIBRARY=
#         -DDEF= -DSOURCE_DIR= -DDOCS=<html dir> -DREADME= -DOBJCOPY= -DSTRIP= -P make_package.cmake
set(stage "${OUT}/${NAME}")
set(debug "${OUT}/${NAME}-debug")
file(REMOVE_RECURSE "${stage}" "${debug}" "${OUT}/${NAME}.zip" "${OUT}/${NAME}-debug.zip")
file(MAKE_DIRECTORY "${stage}/bin" "${stage}/lib" "${stage}/include" "${stage}/examples" "${debug}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${err}")
  endif()
endfunction()

# Each program stripped, its debug information apart, linked by name.
foreach(program ${DLL} ${EXE})
  get_filename_component(file ${program} NAME)
  run(${OBJCOPY} --only-keep-debug ${program} ${debug}/${file}.debug)
  run(${STRIP} --strip-all -o ${stage}/bin/${file} ${program})
  run(${OBJCOPY} --add-gnu-debuglink=${debug}/${file}.debug ${stage}/bin/${file})
endforeach()

file(COPY ${MINGW_LIBRARY} ${MS_LIBRARY} DESTINATION ${stage}/lib)
file(COPY_FILE ${DEF} ${stage}/lib/KvDise.def)
file(COPY ${SOURCE_DIR}/include/kvdise DESTINATION ${stage}/include FILES_MATCHING PATTERN "*.h")
file(COPY ${DOCS}/ DESTINATION ${stage}/doc)
# The Windows example: its source and Makefile (the Linux bench stays out).
file(COPY ${SOURCE_DIR}/examples/receive_frames.c ${SOURCE_DIR}/examples/Makefile
          ${SOURCE_DIR}/examples/no_sdk DESTINATION ${stage}/examples)
file(COPY_FILE ${README} ${stage}/README.txt)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/${NAME}.zip --format=zip ${NAME}
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE zipped)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/${NAME}-debug.zip --format=zip
                        ${NAME}-debug WORKING_DIRECTORY ${OUT} RESULT_VARIABLE zippedDebug)
if(NOT zipped EQUAL 0 OR NOT zippedDebug EQUAL 0)
  message(FATAL_ERROR "zipping the package failed")
endif()

cmake_minimum_required(VERSION 3.24)
# Both import libraries give a host compiled with kvdise.h every export under
# its exported name: a program that takes the address of every function in
# the export lists links against libKvDise.dll.a (mingw-w64) and against
# KvDise.lib (clang in Microsoft mode, lld-link), and each program's import
# table names exactly the names KvDise.dll exports. Every import in KvDise.lib
# but InitDise_bak's alias links with lld-link's safe exception handlers on
# (/safeseh, the Microsoft linker's default for x86 projects).
#   cmake -DWORK=<dir> -DSOURCE_DIR=<repo> -DNAMES=<KvDise.exports.txt> -DMINGW_CC= -DCLANG=
#         -DLLD_LINK= -DOBJDUMP= -DMINGW_LIBRARY=<libKvDise.dll.a> -DMS_LIBRARY=<KvDise.lib>
#         -P check_import_libraries.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

include(${CMAKE_CURRENT_LIST_DIR}/export_lists.cmake)
file(GLOB lists "${SOURCE_DIR}/src/api/*.exports")
kvdise_export_lines(entries ${lists})
set(refs "")
set(safeRefs "")
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 1 function)
  string(APPEND refs "  (Address)&${function},\n")
  if(NOT function STREQUAL "InitDise_bak")
    string(APPEND safeRefs "  (Address)&${function},\n")
  endif()
endforeach()
foreach(program "every_export;${refs}" "safe_exports;${safeRefs}")
  list(GET program 0 name)
  list(SUBLIST program 1 -1 body)
  list(JOIN body ";" body)
  file(WRITE "${WORK}/${name}.c"
       "#include \"kvdise/kvdise.h\"\n"
       "typedef void (*Address)(void);\n"
       "Address const kExports[] = {\n${body}};\n"
       "int __stdcall entry(void) { return kExports[0] != 0; }\n"
       "int main(void) { return entry(); }\n")
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\n${out}")
  endif()
endfunction()

# The names a program imports from KvDise.dll, sorted.
function(imported_names exe out_names)
  execute_process(COMMAND ${OBJDUMP} -p ${exe} OUTPUT_VARIABLE dump)
  string(REPLACE "\n" ";" lines "${dump}")
  set(names "")
  set(inKvDise FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
      if(dll STREQUAL "kvdise.dll")
        set(inKvDise TRUE)
      else()
        set(inKvDise FALSE)
      endif()
    elseif(inKvDise AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+  ([^ \t]+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(inKvDise AND NOT line MATCHES "Hint/Ord")
      set(inKvDise FALSE)
    endif()
  endforeach()
  list(SORT names)
  set(${out_names} "${names}" PARENT_SCOPE)
endfunction()

file(STRINGS "${NAMES}" expected)
list(SORT expected)

run(${MINGW_CC} -Wall -I${SOURCE_DIR}/include -o ${WORK}/every_export-mingw.exe
    ${WORK}/every_export.c ${MINGW_LIBRARY})
run(${CLANG} --target=i686-pc-windows-msvc -ffreestanding -Wall -I${SOURCE_DIR}/include -c
    -o ${WORK}/every_export-msvc.obj ${WORK}/every_export.c)
run(${LLD_LINK} /nologo /subsystem:console /entry:entry /nodefaultlib /safeseh:no
    /out:${WORK}/every_export-msvc.exe ${WORK}/every_export-msvc.obj ${MS_LIBRARY})
run(${CLANG} --target=i686-pc-windows-msvc -ffreestanding -Wall -I${SOURCE_DIR}/include -c
    -o ${WORK}/safe_exports-msvc.obj ${WORK}/safe_exports.c)
run(${LLD_LINK} /nologo /subsystem:console /entry:entry /nodefaultlib /safeseh
    /out:${WORK}/safe_exports-msvc.exe ${WORK}/safe_exports-msvc.obj ${MS_LIBRARY})

set(failed "")
set(safeExpected ${expected})
list(REMOVE_ITEM safeExpected "?InitDise_bak@@YGKXZ")
foreach(check "every_export-mingw;expected" "every_export-msvc;expected"
              "safe_exports-msvc;safeExpected")
  list(GET check 0 program)
  list(GET check 1 list)
  set(want ${${list}})
  imported_names(${WORK}/${program}.exe names)
  if(NOT names STREQUAL want)
    set(missing ${want})
    list(REMOVE_ITEM missing ${names})
    set(extra ${names})
    list(REMOVE_ITEM extra ${want})
    string(APPEND failed "${program}: not imported: ${missing}; imported but not exported: ${extra}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
list(LENGTH expected count)
message(STATUS "both import libraries import all ${count} exports by their exported names")

cmake_minimum_required(VERSION 3.24)
# Writes, from every src/api/*.exports, the module-definition file of
# KvDise.dll, the one of its import library and the plain list of its
# exported names.
#   cmake -DDEF=<out.def> -DIMPORTS=<out.def> -DLIST=<out.txt>
#         [-DMS_PLAIN=<out.def> -DMS_DECORATED=<out.def>]
#         -DEXPORTS="<a.exports;b.exports>" -P make_def.cmake
# An export line is "<function> <argument bytes> [decorated | <exported name>]".
# Each export is an alias of the stdcall symbol <function>@<bytes>, so a
# wrong byte count leaves that symbol undefined and the link fails.
# The import libraries give a host compiled with kvdise.h the symbols its
# compiler expects (_<function>@<bytes>), each importing the exported name.
# IMPORTS, for binutils' dlltool (libKvDise.dll.a): "<function>@<bytes> ==
# <exported name>". MS_PLAIN and MS_DECORATED, for the Microsoft-format
# KvDise.lib: the plain exports as "<function>@<bytes>" for llvm-dlltool -k
# (symbol _<function>@<bytes>, imported undecorated); the decorated ones
# under their exported names for lld-link /def: (imported as they are), and
# the type-decorated one as an alias of its import. Every export of the two
# but the alias is a real import entry, which GNU ld and a linker asking for
# safe exception handlers both take.
set(def "LIBRARY KvDise.dll\nEXPORTS\n")
set(imports "LIBRARY KvDise.dll\nEXPORTS\n")
set(msPlain "${imports}")
set(msDecorated "${imports}")
set(names "")
set(seen "")
include(${CMAKE_CURRENT_LIST_DIR}/export_lists.cmake)
list(SORT EXPORTS)
kvdise_export_lines(entries ${EXPORTS})
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(POP_FRONT fields file)
  list(JOIN fields " " line)
  list(LENGTH fields count)
  if(count LESS 2 OR count GREATER 3)
    message(FATAL_ERROR "${file}: malformed export line '${line}'")
  endif()
  list(GET fields 0 function)
  list(GET fields 1 bytes)
  if(NOT bytes MATCHES "^[0-9]+$" OR NOT function MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "${file}: malformed export line '${line}'")
  endif()
  math(EXPR slots "${bytes} % 4")
  if(NOT slots EQUAL 0)
    message(FATAL_ERROR "${file}: ${function}: argument bytes ${bytes} are not whole 32-bit slots")
  endif()
  set(how "")
  if(count EQUAL 3)
    list(GET fields 2 how)
  endif()
  kvdise_exported_name("${function}" "${bytes}" "${how}" exported form)
  if(exported IN_LIST seen)
    message(FATAL_ERROR "${file}: ${exported} is exported twice")
  endif()
  list(APPEND seen "${exported}")
  string(APPEND def "  \"${exported}\"=${function}@${bytes}\n")
  string(APPEND imports "  ${function}@${bytes} == ${exported}\n")
  if(exported STREQUAL function)
    string(APPEND msPlain "  ${function}@${bytes}\n")
  elseif(exported STREQUAL "_${function}@${bytes}")
    string(APPEND msDecorated "  ${exported}\n")
  else()
    string(APPEND msDecorated "  ${exported}\n  _${function}@${bytes} == ${exported}\n")
  endif()
  string(APPEND names "${exported}\n")
endforeach()

file(WRITE "${DEF}" "${def}")
file(WRITE "${IMPORTS}" "${imports}")
file(WRITE "${LIST}" "${names}")
if(MS_PLAIN)
  file(WRITE "${MS_PLAIN}" "${msPlain}")
  file(WRITE "${MS_DECORATED}" "${msDecorated}")
endif()

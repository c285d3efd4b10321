# Reading the export lists (src/api/*.exports), which fix the DLL's export
# names. A line is "<function> <argument bytes> [decorated | <exported name>]";
# '#' starts a comment. Included by the scripts that write the
# module-definition files, the manual's table of exported names and the
# import-library check, so that all of them read the lists alike.

# Sets <out> to the export lines of the files that follow, comments and blank
# lines dropped, each as "<file>|<function>|<bytes>[|<form>]".
function(kvdise_export_lines out)
  set(result "")
  foreach(file IN LISTS ARGN)
    file(STRINGS "${file}" lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*" "" line "${line}")
      string(STRIP "${line}" line)
      if(NOT line STREQUAL "")
        string(REGEX REPLACE "[ \t]+" "|" line "${line}")
        list(APPEND result "${file}|${line}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Sets <out_name> to the name <function> is exported under and <out_form> to
# that name's form (plain, stdcall-decorated or type-decorated); <how> is the
# line's third field, empty when it has none.
function(kvdise_exported_name function bytes how out_name out_form)
  if(how STREQUAL "")
    set(${out_name} "${function}" PARENT_SCOPE)
    set(${out_form} "plain" PARENT_SCOPE)
  elseif(how STREQUAL "decorated")
    set(${out_name} "_${function}@${bytes}" PARENT_SCOPE)
    set(${out_form} "stdcall-decorated" PARENT_SCOPE)
  else()
    set(${out_name} "${how}" PARENT_SCOPE)
    set(${out_form} "type-decorated" PARENT_SCOPE)
  endif()
endfunction()

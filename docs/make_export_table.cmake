cmake_minimum_required(VERSION 3.24)
# Writes the manual's page of exported names from src/api/*.exports, the
# lists the DLL's module-definition file and both import libraries are made
# from, so the page cannot disagree with the DLL.
#   cmake -DSOURCE_DIR=<repo> -DOUT=<exported_names.md> -P make_export_table.cmake
include(${SOURCE_DIR}/cmake/export_lists.cmake)
file(GLOB lists "${SOURCE_DIR}/src/api/*.exports")
list(SORT lists)
kvdise_export_lines(entries ${lists})
set(rows "")
list(LENGTH entries count)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(APPEND fields "")  # the form, when the line has none
  list(GET fields 1 function)
  list(GET fields 2 bytes)
  list(GET fields 3 how)
  kvdise_exported_name("${function}" "${bytes}" "${how}" exported form)
  string(APPEND rows "| ${function}() | `${exported}` | ${form} | ${bytes} |\n")
endforeach()
file(WRITE "${OUT}" "Exported names {#exported_names}
==============

KvDise.dll exports ${count} functions. Most are exported under their plain
names; sixteen under the decorated stdcall form of their name (an
underscore, the name, an at-sign and the argument bytes in decimal), and
`InitDise_bak` under its C++ type-decorated name.

**Linking** with the import library (`-lKvDise` with mingw-w64, `KvDise.lib`
with the Microsoft linker or lld-link) needs none of this: a host compiled
with kvdise.h calls every function by its C name and the import library
maps it to the exported name.

**GetProcAddress** takes the exported name exactly as the table gives it,
and the function pointer must have the stdcall convention of the header:

```c
typedef uint32_t (__stdcall *EnumKVDriversFn)(KvDeviceRecord* records);
typedef uint32_t (__stdcall *InitDiseFn)(void);
HMODULE dll = LoadLibraryA(\"KvDise.dll\");
EnumKVDriversFn enumerate = (EnumKVDriversFn)GetProcAddress(dll, \"_EnumKVDrivers@4\");
InitDiseFn init = (InitDiseFn)GetProcAddress(dll, \"InitDise\");
InitDiseFn initOld = (InitDiseFn)GetProcAddress(dll, \"?InitDise_bak@@YGKXZ\");
```

`GetProcAddress(dll, \"EnumKVDrivers\")` returns null: the plain name of a
decorated export does not exist, and neither does the decorated form of a
plain one. The argument bytes are what the callee removes from the stack;
a pointer type of a different size unbalances the stack.

| Function | Exported name (GetProcAddress) | Form | Argument bytes |
|---|---|---|---|
${rows}")

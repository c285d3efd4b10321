/* Prints the version resource of a file as a host reads it:
     version_info <file>
   one "Name: value" line per string of the English (US) Unicode block, and
   "Fixed: file a.b.c.d product a.b.c.d type N". Exit code 1 without one. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static const char* const kNames[] = {"ProductName",     "ProductVersion", "FileVersion",
                                     "FileDescription", "CompanyName",    "InternalName",
                                     "OriginalFilename"};

int main(int argc, char** argv) {
  DWORD ignored = 0;
  DWORD size;
  char* data;
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  size_t i;
  if (argc != 2) return 2;
  size = GetFileVersionInfoSizeA(argv[1], &ignored);
  if (size == 0) {
    printf("no version resource (%u)\n", (unsigned)GetLastError());
    return 1;
  }
  data = (char*)malloc(size);
  if (data == NULL || !GetFileVersionInfoA(argv[1], 0, size, data)) return 1;
  for (i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    char path[96];
    char* value = NULL;
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", kNames[i]);
    if (VerQueryValueA(data, path, (void**)&value, &length) && value != NULL) {
      printf("%s: %s\n", kNames[i], value);
    }
  }
  if (VerQueryValueA(data, "\\", (void**)&fixed, &length) && fixed != NULL) {
    printf("Fixed: file %u.%u.%u.%u product %u.%u.%u.%u type %u\n",
           (unsigned)HIWORD(fixed->dwFileVersionMS), (unsigned)LOWORD(fixed->dwFileVersionMS),
           (unsigned)HIWORD(fixed->dwFileVersionLS), (unsigned)LOWORD(fixed->dwFileVersionLS),
           (unsigned)HIWORD(fixed->dwProductVersionMS), (unsigned)LOWORD(fixed->dwProductVersionMS),
           (unsigned)HIWORD(fixed->dwProductVersionLS), (unsigned)LOWORD(fixed->dwProductVersionLS),
           (unsigned)fixed->dwFileType);
  }
  free(data);
  return 0;
}

// The Windows headers for the real platform and the Windows tests. Their
// A/W macros would rename the platform's own CopyFile, DeleteFile and
// ReplaceFile in some files and not in others; they go.
#pragma once

#include <windows.h>

#include <setupapi.h>

#undef CopyFile
#undef DeleteFile
#undef ReplaceFile

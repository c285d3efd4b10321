// Buffered file streams and whole-file operations.
#include "platform/win32/windows_api.h"

#include <io.h>

#include <cstdio>

#include "platform/win32/win32_platform.h"

namespace kvdise::platform::win32 {
namespace {

struct FileObject {
  std::FILE* stream;
};

// The handle is the FileObject's address, so null stays null and each caller tests for it before
// touching the stream.
FileObject* From(FileHandle file) { return reinterpret_cast<FileObject*>(file); }

const char* StreamMode(FileMode mode) {
  switch (mode) {
    case FileMode::ReadBinary:
      return "rb";
    case FileMode::ReadWriteBinary:
      // Needs an existing file and keeps its contents, whereas the "wb" below creates the file or
      // empties it.
      return "r+b";
    case FileMode::WriteBinary:
      break;
  }
  return "wb";
}

int Whence(SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Begin:
      return SEEK_SET;
    case SeekOrigin::Current:
      return SEEK_CUR;
    case SeekOrigin::End:
      break;
  }
  return SEEK_END;
}

}  // namespace

FileHandle Win32Platform::OpenFile(const char* path, FileMode mode) {
  if (path == nullptr) return nullptr;
  std::FILE* stream = std::fopen(path, StreamMode(mode));
  if (stream == nullptr) return nullptr;
  return reinterpret_cast<FileHandle>(new FileObject{stream});
}

size_t Win32Platform::ReadFile(FileHandle file, void* buffer, size_t size) {
  FileObject* object = From(file);
  // Zero stands for a bad argument, the end of the file or a read error alike.
  if (object == nullptr || buffer == nullptr) return 0;
  return std::fread(buffer, 1, size, object->stream);
}

bool Win32Platform::WriteFile(FileHandle file, const void* buffer, size_t size) {
  FileObject* object = From(file);
  // A null buffer is accepted only with size 0, where fwrite returns 0 and 0 == 0 reports success.
  // A short write reports false, though part of the bytes may already be in the stream.
  if (object == nullptr || (buffer == nullptr && size != 0)) return false;
  return std::fwrite(buffer, 1, size, object->stream) == size;
}

bool Win32Platform::SeekFile(FileHandle file, int64_t offset, SeekOrigin origin) {
  FileObject* object = From(file);
  // The 64-bit call takes offsets past 2 GB, which a 32-bit long cannot hold.
  return object != nullptr && _fseeki64(object->stream, offset, Whence(origin)) == 0;
}

int64_t Win32Platform::TellFile(FileHandle file) {
  FileObject* object = From(file);
  // -1 is also the error value of _ftelli64, so callers have one value to test.
  return object != nullptr ? _ftelli64(object->stream) : -1;
}

bool Win32Platform::FlushFile(FileHandle file) {
  FileObject* object = From(file);
  if (object == nullptr || std::fflush(object->stream) != 0) return false;
  // fflush hands the bytes to the system; FlushFileBuffers puts them on the disk.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(object->stream)));
  return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != FALSE;
}

bool Win32Platform::CloseFile(FileHandle file) {
  FileObject* object = From(file);
  if (object == nullptr) return false;
  // fclose writes out what is still buffered, so false can mean lost data. The object is freed
  // either way: the handle is dead after this call and must not be closed again.
  const bool closed = std::fclose(object->stream) == 0;
  delete object;
  return closed;
}

bool Win32Platform::CopyFile(const char* source, const char* destination, bool failIfExists) {
  return ::CopyFileA(source, destination, failIfExists) != FALSE;
}

bool Win32Platform::DeleteFile(const char* path) { return ::DeleteFileA(path) != FALSE; }

bool Win32Platform::ReplaceFile(const char* source, const char* destination) {
  // One rename that takes the destination's place, written through to disk.
  return ::MoveFileExA(source, destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
         FALSE;
}

}  // namespace kvdise::platform::win32

/*
 * Holds the state shared by the fake filters and the test, with one mutex around the log, tunnel
 * records, queued stream and graph pointer. The filters write through the functions in the
 * namespace, while the test reads, fills and clears through the exported ones. The mutex is not
 * recursive, so code holding it must not call Log or the other locking functions.
 */
#include "fake_state.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "fake_nodes.h"
#include "platform/win32/filters/com_object.h"

namespace fake_bda {

namespace {

std::mutex mutex;
std::vector<std::string> log;
std::vector<FakeTunnelRecord> tunnel;
std::deque<uint8_t> stream;
uint32_t chunk = 188 * 7;
IFilterGraph* tunerGraph = nullptr;  // not counted: the graph holds the tuner

}  // namespace

void Log(const std::string& line) {
  std::lock_guard<std::mutex> hold(mutex);
  log.push_back(line);
}

void LogF(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  // Cuts a longer line to 255 characters and still terminates it.
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  Log(line);
}

void RecordTunnel(const FakeTunnelRecord& record) {
  std::lock_guard<std::mutex> hold(mutex);
  tunnel.push_back(record);
}

uint32_t TakeStream(uint8_t* target, uint32_t room) {
  std::lock_guard<std::mutex> hold(mutex);
  // The smallest of the three limits wins. With 3000 bytes queued, the default chunk of 1316 and a
  // larger buffer, successive calls take 1316, 1316 and 368.
  uint32_t taken = std::min<uint32_t>({room, chunk, static_cast<uint32_t>(stream.size())});
  std::copy(stream.begin(), stream.begin() + taken, target);
  stream.erase(stream.begin(), stream.begin() + taken);
  return taken;
}

uint32_t PendingStream() {
  std::lock_guard<std::mutex> hold(mutex);
  return static_cast<uint32_t>(stream.size());
}

void NoteTunerGraph(IFilterGraph* graph) {
  std::lock_guard<std::mutex> hold(mutex);
  if (graph != nullptr || tunerGraph != nullptr) tunerGraph = graph;
}

}  // namespace fake_bda

extern "C" {

// Returns the full length without the terminator, even if the text was cut. Lines "a" and "bc"
// make 5 characters; a size of 4 copies 3 and a zero, and still returns 5. A null buffer just asks
// for the length.
__declspec(dllexport) int __stdcall FakeBdaLog(char* buffer, int size) {
  std::lock_guard<std::mutex> hold(fake_bda::mutex);
  std::string all;
  for (const std::string& line : fake_bda::log) all += line + "\n";
  if (buffer != nullptr && size > 0) {
    size_t copied = std::min(all.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, all.data(), copied);
    buffer[copied] = 0;
  }
  return static_cast<int>(all.size());
}

// The chunk size and the noted graph survive a reset.
__declspec(dllexport) void __stdcall FakeBdaReset() {
  std::lock_guard<std::mutex> hold(fake_bda::mutex);
  fake_bda::log.clear();
  fake_bda::tunnel.clear();
  fake_bda::stream.clear();
  fake_bda::ResetLock();
}

// An index out of range leaves the output untouched and still returns the count.
__declspec(dllexport) int __stdcall FakeBdaTunnelRecord(int index, FakeTunnelRecord* out) {
  std::lock_guard<std::mutex> hold(fake_bda::mutex);
  int count = static_cast<int>(fake_bda::tunnel.size());
  if (index >= 0 && index < count && out != nullptr) *out = fake_bda::tunnel[index];
  return count;
}

__declspec(dllexport) void __stdcall FakeBdaQueueStream(const uint8_t* bytes, uint32_t size,
                                                        uint32_t chunkSize) {
  std::lock_guard<std::mutex> hold(fake_bda::mutex);
  fake_bda::stream.insert(fake_bda::stream.end(), bytes, bytes + size);
  // Zero keeps the chunk size set before.
  if (chunkSize != 0) fake_bda::chunk = chunkSize;
}

__declspec(dllexport) uint32_t __stdcall FakeBdaPending() {
  std::lock_guard<std::mutex> hold(fake_bda::mutex);
  return static_cast<uint32_t>(fake_bda::stream.size());
}

__declspec(dllexport) IFilterGraph* __stdcall FakeBdaTunerGraph() {
  std::lock_guard<std::mutex> hold(fake_bda::mutex);
  // The reference is taken under the mutex and belongs to the caller, who must release it.
  if (fake_bda::tunerGraph != nullptr) fake_bda::tunerGraph->AddRef();
  return fake_bda::tunerGraph;
}

__declspec(dllexport) int32_t __stdcall FakeBdaLiveObjects() {
  return kvdise::platform::win32::filters::LiveObjectCount();
}
}

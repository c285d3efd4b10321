// A simulated driver device object: answers device-control requests through
// handlers registered per request code, records every request, honours the
// sharing of its opens and can be told to refuse requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kvdise::sim {

struct Request {
  uint32_t code;
  std::vector<uint8_t> input;
  uint32_t outputSize;
  bool hadOutputBuffer;
  const uint8_t* view = nullptr;  // the caller's input bytes, valid during the request
  uint32_t viewSize = 0;
};

struct OpenRecord {
  std::string path;
  platform::DeviceOpenMode mode;
};

class SimDevice {
 public:
  // Writes the reply into `output` (room for `outputSize` bytes) and sets
  // `*returned`; false refuses the request.
  using Handler = std::function<bool(const Request& request, uint8_t* output, uint32_t outputSize,
                                     uint32_t* returned)>;

  explicit SimDevice(std::string name) : name_(std::move(name)) {}
  virtual ~SimDevice() = default;

  const std::string& name() const { return name_; }

  void On(uint32_t code, Handler handler);

  // Fault injection.
  // (Callable while another thread sends requests.)
  void RefuseAll(bool refuse);
  void RefuseNth(uint64_t n);  // 1-based count of requests
  void RefuseCode(uint32_t code);
  void ClearRefusals();
  // The device no longer opens (as if unplugged); existing handles still work.
  void RefuseOpens(bool refuse);

  // Called by the platform.
  bool Control(uint32_t code, const void* input, uint32_t inputSize, void* output,
               uint32_t outputSize, uint32_t* returned);
  bool TryOpen(const std::string& path, const platform::DeviceOpenMode& mode);
  void Closed(uint32_t share);

  // Inspection.
  std::vector<Request> requests() const;
  std::vector<Request> RequestsWithCode(uint32_t code) const;
  std::vector<OpenRecord> opens() const;
  int open_handles() const;
  void ClearLog();
  // Long runs (benchmarks, the CLI) stop recording requests; the input is
  // then not copied either, and handlers find it in Request::view only.
  void KeepLog(bool keep);

 private:
  std::string name_;
  // Every handler ever registered, at a fixed address: a request runs its
  // handler outside the lock, through a pointer, and may still be running
  // one that a later On() replaced.
  std::list<Handler> handlerStore_;
  std::map<uint32_t, const Handler*> handlers_;
  mutable std::mutex mutex_;
  std::vector<Request> log_;
  std::vector<OpenRecord> opens_;
  std::vector<uint32_t> openShares_;  // share mode of each live handle
  uint64_t requestCount_ = 0;
  bool refuseAll_ = false;
  uint64_t refuseNth_ = 0;
  std::vector<uint32_t> refusedCodes_;
  bool refuseOpens_ = false;
  std::atomic<bool> keepLog_{true};  // read outside the lock while copying the input
};

}  // namespace kvdise::sim

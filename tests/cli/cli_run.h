// Running the built kvdise binary as a user does, and reading what it wrote.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvdise::testing {

struct CliResult {
  int exitCode = -1;  // 128 + N when killed by signal N
  std::string out, err;
  double cpuSeconds = 0;  // user + system time of the run
};

// Runs kvdise with `args`; `input` is its standard input.
CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "");

// A kvdise run in the background, for signals; Wait collects it.
class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& args);
  ~CliProcess();
  void Signal(int signal);
  CliResult Wait();

 private:
  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
};

// A scratch directory of the test, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

struct PcapRecords {
  bool headerOk = false;
  bool endsOnRecord = false;  // no record cut short
  std::vector<std::vector<uint8_t>> frames;
};
PcapRecords ReadPcap(const std::string& path);

std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace kvdise::testing

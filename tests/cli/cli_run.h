// Running the built kvdise binary as a user does, and reading what it wrote.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvdise::testing {

struct CliResult {
  int exitCode = -1;  // 128 + N when killed by signal N
  int killedBy = 0;   // N when killed by signal N, else 0
  std::string out, err;
  double cpuSeconds = 0;  // user + system time of the run
};

// Runs kvdise with `args`; `input` is its standard input.
CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "");

// Runs kvdise with its standard output on `outPath` (a file, or a device such
// as /dev/full; empty: a pipe, as RunCli) and, with `closedInput`, with no
// standard input at all.
CliResult RunCliRedirected(const std::vector<std::string>& args, const std::string& outPath,
                           bool closedInput = false);

// Runs one command line in this process, as a shell line does: the rig and
// the open receiver stay for the next, so a test sees what reached them.
CliResult RunInProcess(const std::vector<std::string>& words);

// A kvdise run in the background, for signals; Wait collects it.
class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& args);
  ~CliProcess();
  void Signal(int signal);
  // Reads stderr until it holds `text`; false when the run ended or
  // `seconds` passed first.
  bool WaitForErr(const std::string& text, double seconds);
  // Collects the run; one still running after `seconds` is killed (and so
  // exits with 137).
  CliResult Wait(double seconds = 120);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  std::string errSoFar_;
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

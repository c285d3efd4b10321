#include "cli_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "command_line.h"

namespace kvdise::testing {
namespace {

pid_t Start(const std::vector<std::string>& args, int in, int out, int err) {
  std::vector<char*> argv;
  std::string program = KVDISE_CLI_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (in < 0)
      close(0);
    else
      dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Reads both pipes to their ends; after `deadline` the run is killed.
void Drain(
    int outFd, int errFd, CliResult* r, pid_t pid = -1,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&r->out, &r->err};
  int open = 2;
  char buffer[65536];
  bool killed = false;
  while (open > 0) {
    const auto left = deadline - std::chrono::steady_clock::now();
    const int waitMs =
        deadline == std::chrono::steady_clock::time_point::max()
            ? -1
            : static_cast<int>(std::max<int64_t>(
                  0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    const int ready = poll(fds, 2, killed ? -1 : waitMs);
    if (ready < 0) break;
    if (ready == 0) {
      kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

void Collect(pid_t pid, CliResult* r) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r->killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r->cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                  usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

CliResult RunCli(const std::vector<std::string>& args, const std::string& input) {
  const std::string inPath =
      std::filesystem::temp_directory_path() / ("kvdise-cli-in-" + std::to_string(getpid()));
  { std::ofstream(inPath, std::ios::binary) << input; }
  const int in = open(inPath.c_str(), O_RDONLY);
  std::filesystem::remove(inPath);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = Start(args, in, out[1], err[1]);
  close(in);
  close(out[1]);
  close(err[1]);
  CliResult r;
  // A run that never ends on its own fails instead of holding the suite.
  Drain(out[0], err[0], &r, pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  Collect(pid, &r);
  return r;
}

CliResult RunCliRedirected(const std::vector<std::string>& args, const std::string& outPath,
                           bool closedInput) {
  const int in = closedInput ? -1 : open("/dev/null", O_RDONLY);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const int file =
      outPath.empty() ? out[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = Start(args, in, file, err[1]);
  if (in >= 0) close(in);
  if (file != out[1]) close(file);
  close(out[1]);
  close(err[1]);
  CliResult r;
  // A run that never ends on its own fails instead of holding the suite.
  Drain(out[0], err[0], &r, pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  Collect(pid, &r);
  return r;
}

CliResult RunInProcess(const std::vector<std::string>& words) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  CliResult r;
  r.exitCode = cli::RunCommandLine(words, true);
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

CliProcess::CliProcess(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return;
  const int in = open("/dev/null", O_RDONLY);
  pid_ = Start(args, in, out[1], err[1]);
  close(in);
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

void CliProcess::Signal(int signal) { kill(pid_, signal); }

bool CliProcess::WaitForErr(const std::string& text, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  char buffer[4096];
  while (errSoFar_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{errFd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    const ssize_t n = read(errFd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    errSoFar_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

CliResult CliProcess::Wait(double seconds) {
  CliResult r;
  if (pid_ <= 0) return r;
  r.err = errSoFar_;
  Drain(outFd_, errFd_, &r, pid_,
        std::chrono::steady_clock::now() +
            std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
  Collect(pid_, &r);
  pid_ = -1;
  return r;
}

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/kvdise-cli-test-XXXXXX";
  dir_ = mkdtemp(pattern);
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  std::filesystem::remove_all(dir_, error);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PcapRecords ReadPcap(const std::string& path) {
  PcapRecords r;
  const std::vector<uint8_t> b = ReadFile(path);
  auto u32 = [&b](size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                 static_cast<uint32_t>(b[at + 3]) << 24);
  };
  if (b.size() < 24) return r;
  r.headerOk = u32(0) == 0xA1B2C3D4 && u32(20) == 1;
  size_t at = 24;
  // A 60-byte frame takes 16 + 60 = 76 bytes. A frame captured short, or cut off by the end of the
  // file, returns early and leaves endsOnRecord as it was.
  while (at + 16 <= b.size()) {
    const uint32_t captured = u32(at + 8);
    if (captured != u32(at + 12) || at + 16 + captured > b.size()) return r;
    r.frames.emplace_back(b.begin() + at + 16, b.begin() + at + 16 + captured);
    at += 16 + captured;
  }
  r.endsOnRecord = at == b.size();
  return r;
}

}  // namespace kvdise::testing

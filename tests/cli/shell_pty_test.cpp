// The shell and the CI dialogue on a terminal: kvdise runs on a pseudo
// terminal, the test types as a user does and reads the screen. Every wait
// is for text the tool writes, bounded; none is a fixed sleep.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvdise::testing {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);  // a bound, never waited out when all is well

class Terminal {
 public:
  explicit Terminal(std::vector<std::string> args) {
    std::string program = KVDISE_CLI_PATH;
    args.insert(args.begin(), program);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }

  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads until `text` has appeared after everything matched so far; true when it did.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const size_t at = screen_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }

  // The exit code once the tool has ended (reading what it still writes).
  int ExitCode() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      if (!ReadSome(100)) {
        // The terminal closed: the tool is ending.
        waitpid(pid_, &status, 0);
        break;
      }
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // What appeared since the last match.
  std::string Unmatched() const { return screen_.substr(matched_); }
  const std::string& Screen() const { return screen_; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return timeoutMs > 0;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
  size_t matched_ = 0;
};

constexpr const char* kPrompt = "kvdise> ";
constexpr const char* kListPrompt = "Enter to acknowledge (q leave)> ";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Ctrl-C drops the half-typed tune, the prompt comes back, and the next line
// is only what was typed after it; completion and history work on the way.
TEST(ShellPtyTest, CtrlCDropsTheTypedLineAndTheShellCarriesOn) {
  Terminal t({"shell"});
  ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Screen();
  t.Type("tune --frequency 11720 --polarisation h");
  ASSERT_TRUE(t.WaitFor("--polarisation h")) << t.Screen();
  t.Type("\x03");
  ASSERT_TRUE(t.WaitFor(std::string("^C\r\n") + kPrompt)) << t.Screen();
  t.Type("sig\t\r");                                // Tab completes the verb
  ASSERT_TRUE(t.WaitFor("lock no")) << t.Screen();  // the signal, never tuned
  ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Screen();
  t.Type("tune --freq\t11720 --pol\th\r");  // and a verb's options
  ASSERT_TRUE(t.WaitFor("LockChannel(dish 1, 11720 MHz, 27500 ksym/s, h): 0 (locked)"))
      << t.Screen();
  ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Screen();
  t.Type("\x1b[A");  // Up recalls the last line
  ASSERT_TRUE(t.WaitFor("tune --frequency 11720 --polarisation h")) << t.Screen();
  t.Type("\x03");
  ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Screen();
  t.Type("exit 3\r");
  EXPECT_EQ(t.ExitCode(), 3) << t.Screen();
  EXPECT_EQ(Count(t.Screen(), "LockChannel("), 1u) << t.Screen();
}

// Ctrl-C at the CI dialogue's prompt closes the module's menu: on its own the
// verb then ends with 130; inside a shell the prompt comes back.
TEST(ShellPtyTest, CtrlCAtTheCiPromptClosesTheMenu) {
  {
    Terminal t({"ci"});
    ASSERT_TRUE(t.WaitFor("choice (number, 0 back, r refresh, q leave)> ")) << t.Screen();
    t.Type("1\r");
    ASSERT_TRUE(t.WaitFor(kListPrompt)) << t.Screen();
    t.Type("\x03");
    ASSERT_TRUE(t.WaitFor("CloseCIMenu: 0\r\n")) << t.Screen();
    EXPECT_EQ(t.ExitCode(), 130) << t.Screen();
  }
  {
    Terminal t({"shell"});
    ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Screen();
    t.Type("ci\r");
    ASSERT_TRUE(t.WaitFor("choice (number")) << t.Screen();
    t.Type("\x03");
    ASSERT_TRUE(t.WaitFor(std::string("CloseCIMenu: 0\r\n") + kPrompt)) << t.Screen();
    t.Type("list\r");
    ASSERT_TRUE(t.WaitFor("4 receiver(s)")) << t.Screen();
    ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Screen();
    t.Type("\x04");  // Ctrl-D leaves with the last line's code
    EXPECT_EQ(t.ExitCode(), 0) << t.Screen();
  }
}

}  // namespace
}  // namespace kvdise::testing

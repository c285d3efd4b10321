// The other verbs as a user meets them: help and version, one rig across a
// shell's lines, the watch in a pipe, and the satellite store.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "cli_run.h"

namespace kvdise::testing {
namespace {

// Counts newline characters, so a last line without one is not counted.
size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Help that was asked for exits with 0. The empty command line prints help on stdout as well but
// counts as a usage error, hence its 2.
TEST(VerbsCliTest, HelpAndVersionExitZeroAndAnUnknownVerbTwo) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* said;  // on stdout
  } cases[] = {
      {{"--version"}, 0, "kvdise 0."},
      {{"-h"}, 0, "receive"},
      {{"help"},
       0,
       "Exit codes: 0 success, 1 the operation failed, 2 usage error, 130 interrupted"},
      {{"help", "tune"}, 0, "--frequency"},
      {{"tune", "--help"}, 0, "--symbol-rate"},
      {{"receive", "-h"}, 0, "--udp-idle"},
      {{"diseqc", "port", "--help"}, 0, "switch port 1-4"},
      {{}, 2, "Subcommands"},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.code) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
  }
  // Unlike the bare command, an unknown verb is reported on stderr.
  const CliResult unknown = RunCli({"frobnicate"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("frobnicate"), std::string::npos);
}

TEST(VerbsCliTest, AShellKeepsOneRigSoATuneStillHoldsForTheSignal) {
  // The comment and the blank line between the two commands must be passed over without ending the
  // shell or changing its exit code.
  const CliResult r =
      RunCli({"shell"}, "tune --frequency 11720 --polarisation h\n# a comment\n\nsignal\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The shell echoes each command after its prompt, so the search can start at the signal command
  // and ignore what tune printed before it.
  const size_t signal = r.out.find("kvdise> signal");
  ASSERT_NE(signal, std::string::npos) << r.out;
  // The answer has to begin right after the newline that ends the echo: with that newline at
  // offset 90, "lock yes" must be found at 91.
  EXPECT_EQ(r.out.find("lock yes", signal), r.out.find('\n', signal) + 1) << r.out;
  // Each process on its own starts a fresh rig: nothing is tuned.
  EXPECT_NE(RunCli({"signal"}).out.find("lock no"), std::string::npos);
}

TEST(VerbsCliTest, AShellScriptStopsAtItsFirstFailingLineWithThatLinesCode) {
  // Port 9 is outside 1-4, so the middle line is a usage error and its code 2 becomes the shell's
  // own.
  const CliResult r = RunCli({"shell"}, "list\ndiseqc port 9\nlist\n");
  EXPECT_EQ(r.exitCode, 2);
  // Searching from the failing line's echo leaves out the first list, which did run and would
  // otherwise match.
  EXPECT_EQ(r.out.find("kvdise> list", r.out.find("diseqc port 9")), std::string::npos) << r.out;
  EXPECT_EQ(RunCli({"shell", "--keep-going"}, "diseqc port 9\nlist\n").exitCode, 0);
}

TEST(VerbsCliTest, AWatchInAPipeWritesOneLinePerSample) {
  const CliResult r = RunCli({"signal", "--watch", "--count", "3", "--interval", "10"});
  EXPECT_EQ(r.exitCode, 1) << r.err;  // never locked
  EXPECT_EQ(Lines(r.out), 3u) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_NE(r.out.find("lock no  strength"), std::string::npos) << r.out;
}

TEST(VerbsCliTest, TheSampleStoreListsAndGarbageIsRefusedWithAClearError) {
  ScratchDir dir;
  ASSERT_EQ(RunCli({"satellites", "--write-sample", dir.Path("store")}).exitCode, 0);
  const CliResult satellites = RunCli({"satellites", dir.Path("store")});
  EXPECT_EQ(satellites.exitCode, 0) << satellites.err;
  // The column spacing is part of the expected text, so a change to the table layout shows up
  // here.
  EXPECT_NE(satellites.out.find("Astra                19.2"), std::string::npos) << satellites.out;
  EXPECT_NE(satellites.out.find("4 satellite(s)"), std::string::npos) << satellites.out;
  const CliResult transponders = RunCli({"transponders", dir.Path("store"), "Hotbird"});
  EXPECT_NE(transponders.out.find("11727          27500           v"), std::string::npos)
      << transponders.out;

  // The seed is fixed and the standard defines the generator's sequence, so the garbage is the
  // same on each run.
  std::mt19937 random(7);
  std::string garbage(3000, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  std::ofstream(dir.Path("garbage"), std::ios::binary) << garbage;
  std::ofstream(dir.Path("short"), std::ios::binary) << "ab";
  for (const char* name : {"garbage", "short"}) {
    for (const char* verb : {"satellites", "transponders"}) {
      std::vector<std::string> args = {verb, dir.Path(name)};
      // Without a name this verb would stop with usage error 2 and not get as far as reading the
      // file.
      if (std::string(verb) == "transponders") args.push_back("Astra");
      const CliResult r = RunCli(args);
      EXPECT_EQ(r.exitCode, 1) << verb << " " << name;
      EXPECT_NE(r.err.find("is not a satellite store"), std::string::npos) << r.err;
      // The file has to be rejected before the first row or heading is printed.
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
  }
}

}  // namespace
}  // namespace kvdise::testing

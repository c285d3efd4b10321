// Standard output as a real output: every verb notices when it cannot be
// written; and the satellite store that --write-sample must not replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_run.h"

namespace kvdise::testing {
namespace {

TEST(OutputCliTest, AFullStandardOutputFailsEveryVerbWithTheReason) {
  ScratchDir dir;
  const std::string ts = dir.Path("s.ts");
  ASSERT_EQ(RunCli({"mpe-stream", "--out", ts, "--count", "20"}).exitCode, 0);
  const std::string store = dir.Path("store");
  ASSERT_EQ(RunCli({"satellites", "--write-sample", store}).exitCode, 0);
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"list"}, "kvdise: write error: No space left on device\n"},
      {{"tune", "--frequency", "11720", "--polarisation", "h"}, "write error: No space left"},
      // Without --count the watch would go on until Ctrl-C: it stops at the failed line.
      {{"signal", "--watch", "--interval", "10"}, "write error: No space left"},
      {{"satellites", store}, "write error: No space left"},
      {{"transponders", store, "Astra"}, "write error: No space left"},
      {{"satellites", "--write-sample", store}, "write error: No space left"},
      {{"demo"}, "write error: No space left"},
      {{"help"}, "write error: No space left"},
      {{"--version"}, "write error: No space left"},
      {{"mpe-stream", "--out", "-", "--count", "20"}, "write error: No space left"},
      {{"receive", "--input", ts, "--pcap", "-"}, "cannot write standard output: No space left"},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCliRedirected(c.args, "/dev/full");
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args[0] << "\n" << r.err;
  }
}

TEST(OutputCliTest, HelpAloneListsTheVerbs) {
  const CliResult r = RunCli({"help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* verb : {"receive", "satellites", "tune", "mpe-stream", "shell"})
    EXPECT_NE(r.out.find("\n  " + std::string(verb) + " "), std::string::npos) << verb << r.out;
  EXPECT_EQ(r.out.find("the verb to explain"), std::string::npos) << r.out;  // not help's own
}

std::string Text(const std::string& path) {
  const std::vector<uint8_t> b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

TEST(OutputCliTest, WriteSampleNeverReplacesAnotherStoreUnasked) {
  ScratchDir dir;
  const std::string mine = dir.Path("mine"), file = dir.Path("file");
  std::filesystem::create_directory(mine);
  std::ofstream(mine + "/satellite.dll") << "my own store";
  std::ofstream(file) << "a file";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string said;           // on stderr
    std::string path, content;  // what stays there after the line
  } cases[] = {
      {{mine},
       1,
       "satellite.dll exists and is not the sample store",
       mine + "/satellite.dll",
       "my own store"},
      {{file}, 1, "cannot write a sample store into " + file + ": Not a directory", file, "a file"},
      {{"/dev/full"}, 1, "cannot write a sample store into /dev/full: Not a directory", "", ""},
      {{mine, "--force"}, 0, "", "", ""},
      {{mine}, 0, "", "", ""},  // the sample over itself
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"satellites", "--write-sample"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, c.code) << c.args[0] << "\n" << r.err;
    if (c.said.empty())
      EXPECT_TRUE(r.err.empty()) << r.err;
    else
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (!c.path.empty()) EXPECT_EQ(Text(c.path), c.content);
  }
  EXPECT_NE(RunCli({"satellites", mine}).out.find("4 satellite(s)"), std::string::npos);
}

TEST(OutputCliTest, TransponderOfAnUnknownSatelliteNamesTheSatellitesThere) {
  ScratchDir dir;
  ASSERT_EQ(RunCli({"satellites", "--write-sample", dir.Path("s")}).exitCode, 0);
  const CliResult r = RunCli({"transponders", dir.Path("s"), "Nosuch"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kvdise: no satellite named 'Nosuch' in \"" + dir.Path("s") +
                       "/satellite.dll\"; its satellites: Astra, Hotbird, Eutelsat, Galaxy\n");
  EXPECT_TRUE(r.out.empty()) << r.out;
}

}  // namespace
}  // namespace kvdise::testing

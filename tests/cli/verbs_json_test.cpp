// --json as a script reads it: every line of standard output is one JSON
// object (parsed here, never matched as text) and nothing else is written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace kvdise::testing {
namespace {

using nlohmann::json;

// Each line parsed; a line that is no JSON object fails the test.
std::vector<json> Objects(const CliResult& r) {
  std::vector<json> objects;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const json object = json::parse(line, nullptr, false);
    EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
    objects.push_back(object);
  }
  return objects;
}

TEST(VerbsJsonTest, ListGivesOneObjectWithEveryReceiver) {
  const CliResult r = RunCli({"list", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<json> objects = Objects(r);
  ASSERT_EQ(objects.size(), 1u) << r.out;
  const json& receivers = objects[0]["receivers"];
  ASSERT_EQ(receivers.size(), 4u);
  EXPECT_EQ(receivers[0]["family"], 3);
  EXPECT_EQ(receivers[0]["familyName"], "BDA receiver");
  EXPECT_EQ(receivers[0]["name"], "Brandoria DVB-S2 Tuner");
  EXPECT_EQ(receivers[3]["index"], 3);
  EXPECT_EQ(receivers[3]["number"], -1);
  EXPECT_EQ(receivers[3]["name"], "SKY-KA");
}

TEST(VerbsJsonTest, TuneGivesTheCallItsResultAndTheSignal) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* call;
    std::vector<int> arguments;
    bool locked;
  } cases[] = {
      // args                                                 exit call        arguments locked
      {{"tune", "--json", "--frequency", "11720", "--polarisation", "h"},
       0,
       "LockChannel",
       {1, 11720, 27500, 1, 0},
       true},
      {{"tune", "--json", "--device", "2", "--frequency", "474000"},
       0,
       "LockChannel3",
       {474000, 8, 0, 0, 0, 0, 0, 0},
       true},
      {{"tune", "--json", "--device", "0", "--frequency", "11538", "--lnb-type", "cband"},
       1,
       "LockChannel3",
       {11538, 27500, 0, 0, 0, 5150, 0, 0},
       false},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    const std::vector<json> objects = Objects(r);
    ASSERT_EQ(objects.size(), 1u) << r.out;
    const json& tune = objects[0]["tune"];
    EXPECT_EQ(tune["call"], c.call) << r.out;
    EXPECT_EQ(tune["arguments"].get<std::vector<int>>(), c.arguments) << r.out;
    EXPECT_EQ(tune["locked"], c.locked) << r.out;
    EXPECT_EQ(tune["result"], c.code) << r.out;
    EXPECT_EQ(objects[0]["signal"]["locked"], c.locked) << r.out;
  }
  const json bda = Objects(RunCli(cases[2].args))[0]["tune"];
  EXPECT_EQ(bda["oscillatorsMhz"], json::array({5150, 0}));
}

// A watch writes the tune's object first, then one object per sample.
TEST(VerbsJsonTest, SignalWatchGivesOneObjectPerSample) {
  const CliResult r = RunCli({"signal", "--json", "--frequency", "11720", "--polarisation", "h",
                              "--watch", "--count", "3", "--interval", "10"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<json> objects = Objects(r);
  ASSERT_EQ(objects.size(), 4u) << r.out;
  EXPECT_EQ(objects[0]["tune"]["result"], 0);
  double last = -1;
  for (size_t i = 1; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i]["locked"], true) << r.out;
    EXPECT_EQ(objects[i]["result"], 0);
    EXPECT_GE(objects[i]["strength"].get<int>(), 0);
    EXPECT_GT(objects[i]["seconds"].get<double>(), last);
    last = objects[i]["seconds"].get<double>();
  }
  // Raw figures stay the numbers the library gave.
  const std::vector<json> raw = Objects(RunCli({"signal", "--json", "--model", "TRVOPA"}));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0]["strength"], 255);
  EXPECT_EQ(raw[0]["locked"], false);
}

TEST(VerbsJsonTest, InfoGivesTheDeviceInfoBlockAndTheModelFlags) {
  const std::vector<json> bda = Objects(RunCli({"info", "--json", "--device", "0"}));
  ASSERT_EQ(bda.size(), 1u);
  EXPECT_EQ(bda[0]["family"], 3);
  EXPECT_EQ(bda[0]["name"], "Brandoria S2 BDA");
  EXPECT_EQ(bda[0]["deliverySystems"]["bits"], 1);
  EXPECT_EQ(bda[0]["deliverySystems"]["names"], json::array({"satellite"}));
  EXPECT_EQ(bda[0]["hardwareAddress"], "00:0B:A5:52:00:01");
  EXPECT_EQ(bda[0]["signalFigure"], 12);
  // The block's 240 bytes: the name first, the address at 37, the figure at 43.
  const std::string block = bda[0]["deviceInfoBlock"];
  ASSERT_EQ(block.size(), 480u);
  EXPECT_EQ(block.substr(0, 8), "4272616E");  // "Bran"
  EXPECT_EQ(block.substr(37 * 2, 14), "000BA55200010C");

  const std::vector<json> box = Objects(RunCli({"info", "--json", "--device", "2"}));
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0]["familyName"], "USB DVB-T box");
  EXPECT_EQ(box[0]["modelIdentity"], 7);
  EXPECT_EQ(box[0]["deliverySystems"]["names"], json::array({"terrestrial"}));
  EXPECT_EQ(box[0]["modelFlags"]["modelClass"], 7);
  EXPECT_EQ(box[0]["modelFlags"]["demodKind"], 1);

  const CliResult card = RunCli({"info", "--model", "KBLEMO"});
  EXPECT_EQ(card.exitCode, 0) << card.err;
  EXPECT_NE(card.out.find("delivery systems  4 (cable)"), std::string::npos) << card.out;
  EXPECT_NE(card.out.find("demodulator kind 2"), std::string::npos) << card.out;
}

}  // namespace
}  // namespace kvdise::testing

/*
 * Checks how an opened device is turned into a result number and a set of global model flags, and
 * how the application information record is read from a PCI card. Each test puts simulated
 * hardware in place, opens it through SelectRecord and InitDise, then calls GetCIInfo or
 * GetAppInfo and inspects the result, the globals and the requests the device logged. PCI cards
 * are asked for a model code, USB boxes get fixed flags, and BDA receivers are judged by their
 * information block. The flags outlive a call, so several tests check that a failed identification
 * leaves them as they were.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "bda/bda_receiver.h"
#include "ci/model_flags.h"
#include "device/connection.h"
#include "support/sim_fixture.h"

namespace kvdise::testing {
namespace {

using ci::g_modelFlags;
using device::g_connection;

// One row of the model table: the code the card reports, the result of GetCIInfo, and then the
// flags expected after it.
struct ModelCase {
  const char* code;
  uint32_t result;
  uint32_t messages, demod, packets204, satellite;
  uint8_t modelClass;
  uint32_t deliverySystems;  // what InitDise writes into the information block
};

class ModelIdentificationTest : public SimTest {
 protected:
  // The code is set before InitDise because opening already derives the delivery systems from it.
  // The card is returned so that a test can change its code or refuse requests while it stays
  // open.
  sim::SimPciCard& OpenPciCard(const std::optional<std::string>& code) {
    sim::SimPciCard& card = scene().AddPciCard(-1);
    card.SetModelCode(code);
    scene().AddVirtualNic();
    SelectRecord(0, 0, -1);
    EXPECT_EQ(InitDise(), 0u);
    return card;
  }
};

TEST_F(ModelIdentificationTest, EveryModelCodeSetsItsFlagsAndDeliverySystems) {
  // code      result msgs demod 204 sat class -> delivery bits
  const ModelCase cases[] = {
      {"SKY-KA", 0, 1, 1, 1, 1, 0, 1}, {"SKYRKA", 1, 1, 1, 0, 1, 0, 1},
      {"SX-RUN", 2, 0, 1, 0, 1, 0, 1}, {"SX-19Q", 4, 0, 1, 1, 1, 0, 1},
      {"KBLEMO", 5, 0, 2, 0, 0, 0, 4}, {"KBL-KA", 6, 1, 3, 1, 0, 0, 4},
      {"TRVOPA", 7, 0, 4, 0, 1, 7, 2}, {"TRVLUX", 7, 0, 4, 0, 1, 7, 2},
      {"TRV-KA", 8, 1, 3, 0, 0, 8, 2},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.code);
    // Repeats the fixture's own cycle for each row, so that no row can pass on flags or an open
    // connection left by the one before.
    TearDown();
    SetUp();
    OpenPciCard(c.code);
    // Checked before GetCIInfo is called, since this value has to come from the opening alone.
    EXPECT_EQ(g_connection.info.deliverySystems, c.deliverySystems);
    EXPECT_EQ(GetCIInfo(), c.result);
    EXPECT_EQ(g_modelFlags.usesControllerMessages, c.messages);
    EXPECT_EQ(g_modelFlags.demodKind, c.demod);
    EXPECT_EQ(g_modelFlags.uses204BytePackets, c.packets204);
    EXPECT_EQ(g_modelFlags.satelliteTuneFormat, c.satellite);
    EXPECT_EQ(g_modelFlags.modelClass, c.modelClass);
  }
}

// The code is asked for anew on each call, so changing it on an open card takes effect at once.
// The comparison is case-sensitive and covers the last character: sky-ka and SKY-KB are both
// unknown.
TEST_F(ModelIdentificationTest, UnknownOrShortCodeGivesThreeAndKeepsEarlierFlags) {
  sim::SimPciCard& card = OpenPciCard("KBLEMO");
  const char* others[] = {"SKY", "sky-ka", "SKY-KB", ""};
  for (const char* code : others) {
    card.SetModelCode(code);
    EXPECT_EQ(GetCIInfo(), 3u) << code;
    // A telling value, because the default of this flag is 1: a reset to defaults would show here.
    EXPECT_EQ(g_modelFlags.satelliteTuneFormat, 0u) << "still the cable model's";
    EXPECT_EQ(g_modelFlags.demodKind, 2u);
  }
}

// An unknown code yields delivery bit 1, the same as the satellite models in the table above.
TEST_F(ModelIdentificationTest, UnknownModelOpensAsSatellite) {
  OpenPciCard("XYZ123");
  EXPECT_EQ(g_connection.info.deliverySystems, 1u);
}

TEST_F(ModelIdentificationTest, RefusedQueryGivesOneAndChangesNoFlag) {
  sim::SimPciCard& card = OpenPciCard("TRVOPA");
  // Refused only after the opening, which needs the model code itself; the flags set for TRVOPA
  // must then survive.
  card.video().RefuseCode(0xAABB2880);
  EXPECT_EQ(GetCIInfo(), 1u);
  EXPECT_EQ(g_modelFlags.modelClass, 7);
  EXPECT_EQ(g_modelFlags.demodKind, 4u);
}

TEST_F(ModelIdentificationTest, QueryIsOneFramedRequestOnTheVideoHandle) {
  sim::SimPciCard& card = OpenPciCard("SKY-KA");
  // Drops the requests made while opening, so that the single one left belongs to GetCIInfo.
  card.video().ClearLog();
  GetCIInfo();
  const auto requests = card.video().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, 0xAABB2880u);
  EXPECT_EQ(Hex(requests[0].input), "AA 00 06 00 00 00 00 00 FA");
  EXPECT_EQ(requests[0].outputSize, 9u);
}

TEST_F(ModelIdentificationTest, UsbBoxesGetFixedFlagsWithoutARequest) {
  sim::SimUsbBox& s = scene().AddUsbDvbS();
  SelectRecord(0, 1, 0);
  ASSERT_EQ(InitDise(), 0u);
  s.device().ClearLog();
  EXPECT_EQ(GetCIInfo(), 4u);
  EXPECT_TRUE(s.device().requests().empty());
  EXPECT_EQ(g_modelFlags.uses204BytePackets, 1u);
  EXPECT_EQ(g_modelFlags.demodKind, 1u);
  // The first box is closed before the second is selected, as both go through the same global
  // connection.
  ReleaseDise();

  scene().AddUsbDvbT();
  SelectRecord(0, 2, 0);
  ASSERT_EQ(InitDise(), 0u);
  EXPECT_EQ(GetCIInfo(), 7u);
  EXPECT_EQ(g_modelFlags.modelClass, 7);
  EXPECT_EQ(g_modelFlags.demodKind, 1u);
  // The first box set this flag to 1, so 0 shows that it is written again for the second.
  EXPECT_EQ(g_modelFlags.uses204BytePackets, 0u);
}

TEST_F(ModelIdentificationTest, NothingOpenGivesOne) {
  EXPECT_EQ(GetCIInfo(), 1u);
  // A family number without an open device behind it must not be enough: 1 and 3 both still give
  // 1.
  g_connection.currentFamily = 1;
  EXPECT_EQ(GetCIInfo(), 1u);
  g_connection.currentFamily = 3;
  EXPECT_EQ(GetCIInfo(), 1u);
  EXPECT_EQ(g_modelFlags.satelliteTuneFormat, 1u) << "defaults untouched";
}

// The bits are tested in an order: 0x06 holds both 2 and 4, and 2 wins with result 7. For 0x102
// the low byte is 0x02, which gives 7 as well.
TEST_F(ModelIdentificationTest, BdaReceiverIsIdentifiedFromItsInformationBlock) {
  struct {
    uint32_t bits;
    const char* name;
    uint32_t result;
    uint8_t modelClass;
    uint32_t demod;
  } cases[] = {
      // delivery bits, name -> result, class, demod kind
      {0x01, "Sat tuner", 2, 0, 0},   {0x06, "Combo", 7, 7, 0}, {0x04, "Cable", 5, 0, 0},
      {0x00, "Nothing", 2, 3, 0},      // class left as it was (3, set below)
      {0x102, "QA5317 BDA", 7, 7, 1},  // only the low byte counts; "5317" sets demod kind 1
  };
  bda::BdaReceiver receiver;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_modelFlags = ci::ModelFlags{};
    // A value none of the identified kinds sets, so a class left alone can be told from one
    // written as 0.
    g_modelFlags.modelClass = 3;
    g_connection.currentFamily = 3;
    g_connection.bdaReceiver = &receiver;
    g_connection.info.deliverySystems = c.bits;
    std::snprintf(g_connection.info.name, sizeof g_connection.info.name, "%s", c.name);
    EXPECT_EQ(GetCIInfo(), c.result);
    EXPECT_EQ(g_modelFlags.modelClass, c.modelClass);
    EXPECT_EQ(g_modelFlags.demodKind, c.demod);
  }
  // The receiver is local to this test, so the global pointer has to be cleared before it goes out
  // of scope.
  g_connection.bdaReceiver = nullptr;
}

class AppInfoTest : public ModelIdentificationTest {};

TEST_F(AppInfoTest, ReplyFieldsFillTheRecord) {
  sim::SimPciCard& card = OpenPciCard("SKY-KA");
  std::vector<uint8_t> reply(256, 0);
  const uint8_t fields[] = {0x01, 0x12, 0x34, 0x00, 0x02};
  // The record's fields start at byte 6 of the reply: type 01, then two numbers with the high byte
  // first, 12 34 as 0x1234 and 00 02 as 2. The menu string follows at byte 11.
  std::memcpy(reply.data() + 6, fields, sizeof fields);
  card.SetAppInfoReply(reply);
  KvCIAppInfo info;
  std::memset(&info, 0x77, sizeof info);
  const uint64_t slept = os().clock().total_slept();
  ASSERT_EQ(GetAppInfo(&info), 0u);
  EXPECT_EQ(info.applicationType, 1u);
  EXPECT_EQ(info.applicationManufacturer, 0x1234u);
  EXPECT_EQ(info.manufacturerCode, 2u);
  EXPECT_STREQ(info.menuString, "");
  EXPECT_GE(os().clock().total_slept() - slept, 200u);

  const auto sent = card.video().RequestsWithCode(0xAABB2A04);
  // The exchange is two separate requests: one that sends the 9-byte frame and expects no output,
  // and one that sends nothing and reads 256 bytes.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0].input), "AA 07 40 00 00 01 00 00 B8");
  EXPECT_EQ(sent[0].outputSize, 0u);
  const auto received = card.video().RequestsWithCode(0xAABB2A08);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].input.empty());
  EXPECT_EQ(received[0].outputSize, 256u);
}

TEST_F(AppInfoTest, MenuStringWithoutTerminatorIsCutAndTerminated) {
  sim::SimPciCard& card = OpenPciCard("SKY-KA");
  std::vector<uint8_t> reply(256, 'M');
  card.SetAppInfoReply(reply);
  KvCIAppInfo info;
  ASSERT_EQ(GetAppInfo(&info), 0u);
  // From byte 11 the reply has 256 - 11 = 245 bytes left; the last place goes to the terminator,
  // which leaves 244 characters.
  EXPECT_EQ(std::strlen(info.menuString), 244u);

  std::vector<uint8_t> short_text(256, 0);
  std::memcpy(short_text.data() + 11, "Conax", 6);
  card.SetAppInfoReply(short_text);
  ASSERT_EQ(GetAppInfo(&info), 0u);
  EXPECT_STREQ(info.menuString, "Conax");
}

TEST_F(AppInfoTest, FailuresLeaveTheRecordUntouched) {
  KvCIAppInfo info;
  std::memset(&info, 0x77, sizeof info);
  EXPECT_EQ(GetAppInfo(&info), 1u) << "no PCI card open";
  sim::SimPciCard& card = OpenPciCard("SKY-KA");
  // Refuses first the sending and then the reading. The refusals are cleared in between, so that
  // the second round gets past the sending.
  for (uint32_t code : {0xAABB2A04u, 0xAABB2A08u}) {
    card.video().ClearRefusals();
    card.video().RefuseCode(code);
    EXPECT_EQ(GetAppInfo(&info), 1u);
    EXPECT_EQ(info.applicationType, 0x77777777u);
  }
}

}  // namespace
}  // namespace kvdise::testing

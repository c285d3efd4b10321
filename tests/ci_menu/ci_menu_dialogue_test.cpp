/*
 * Drives the exported menu calls against a simulated PCI card and checks the bytes and waits the
 * card sees as well as what the caller's record, the kind and g_ciMenuState hold afterwards.
 * Typically a test queues a reply, makes a call, then drains the request log and the sleep
 * counter, so that a check covers just what came since the last drain.
 * g_ciMenuState.menuObjectKind links the calls: reading an object sets it, and the next Answer
 * picks its message by it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ci/ci_menu.h"
#include "device/connection.h"
#include "device/request_codes.h"
#include "sim/sim_ci_module.h"
#include "support/sim_fixture.h"

namespace kvdise::ci {
namespace {

using kvdise::testing::Hex;
using kvdise::testing::SimTest;

// Not a kind that the calls hand out, so finding it unchanged shows that a failed call didn't
// write to the caller's kind.
constexpr uint32_t kUnwritten = 77;

// Byte 3 carries the kind of reply, byte 6 the number of choices, and the texts start at byte 7:
// title, subtitle, bottom text, then the choices. sizeof texts takes in the last 0 byte as well.
std::vector<uint8_t> MenuReply() {
  std::vector<uint8_t> reply(256, 0);
  reply[3] = 10;
  reply[6] = 2;
  const char texts[] = "Title\0Sub\0Bottom\0First\0Second";
  std::memcpy(reply.data() + 7, texts, sizeof texts);
  return reply;
}

// The item count is 0, so the reader takes the bottom text as the single item and "Module ready"
// comes out as choices[0]. The empty text before it is the subtitle; without it the bottom text
// would move up a place.
std::vector<uint8_t> ListReply() {
  std::vector<uint8_t> reply(256, 0);
  reply[3] = 12;
  reply[6] = 0;
  const char texts[] = "Status\0\0Module ready";
  std::memcpy(reply.data() + 7, texts, sizeof texts);
  return reply;
}

// An enquiry has two bytes before its text, so the prompt starts at 8, not 7: byte 6 asks for a
// blind answer and byte 7 gives the answer length, 4.
std::vector<uint8_t> EnquiryReply() {
  std::vector<uint8_t> reply(256, 0);
  reply[3] = 7;
  reply[6] = 1;
  reply[7] = 4;
  const char prompt[] = "PIN?";
  std::memcpy(reply.data() + 8, prompt, sizeof prompt);
  return reply;
}

class CiMenuDialogueTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    card_ = &scene().AddPciCard();
    scene().AddVirtualNic();
    SelectRecord(0, device::kFamilyPci, -1);
    ASSERT_EQ(InitDise(), 0u);
    requestsBeforeTest_ = card_->video().requests().size();
    card_->video().ClearLog();
    std::memset(&menu_, 0, sizeof menu_);
  }

  // The messages sent since the last call, as hex.
  std::vector<std::string> SentMessages() {
    std::vector<std::string> out;
    for (const auto& r : card_->video().requests()) {
      if (r.code == device::kPciMessageSend) out.push_back(Hex(r.input));
      if (r.code == device::kPciMessageReceive)
        out.push_back("receive " + std::to_string(r.outputSize));
    }
    card_->video().ClearLog();
    return out;
  }

  uint64_t Slept() {
    const uint64_t now = scene().clock().total_slept();
    const uint64_t since = now - lastSlept_;
    lastSlept_ = now;
    return since;
  }

  // Opens the menu on a queued reply.
  void OpenOn(std::vector<uint8_t> reply, uint32_t expectedKind) {
    card_->QueueReply(std::move(reply));
    uint32_t kind = kUnwritten;
    ASSERT_EQ(::InitCIMenu(&menu_, &kind), 0u);
    ASSERT_EQ(kind, expectedKind);
    // Throws away the opening's requests, and the line below its sleeps, so the test's next check
    // sees only the calls that follow.
    SentMessages();
    Slept();
  }

  sim::SimPciCard* card_ = nullptr;
  KvCIMenu menu_;
  uint64_t lastSlept_ = 0;
  uint64_t requestsBeforeTest_ = 0;  // the device's request count runs on across ClearLog
};

TEST_F(CiMenuDialogueTest, InitOpensWaitsFetchesAndReadsTheFirstObject) {
  card_->QueueReply(MenuReply());
  Slept();
  uint32_t kind = kUnwritten;
  ASSERT_EQ(::InitCIMenu(&menu_, &kind), 0u);
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(g_ciMenuState.menuObjectKind, 1u);
  EXPECT_EQ(SentMessages(),
            (std::vector<std::string>{"AA 07 40 00 00 09 00 00 B0", "AA 07 40 00 00 0D 00 00 AC",
                                      "receive 256"}));
  EXPECT_EQ(Slept(), 5000u);  // 2000 after the open, 3000 after the fetch
  EXPECT_STREQ(menu_.title, "Title");
  EXPECT_EQ(menu_.choiceCount, 2);
  EXPECT_STREQ(menu_.choices[1], "Second");
}

// Answer must pick its message from the kind last read. For a menu only the low byte of choice
// goes out (0x102 gives 02); a list is acknowledged with 00 whatever choice says; an enquiry sends
// answerLength bytes of answerText, 4 here because the reply set it. Length 0 becomes the cancel
// message, whose byte 8 is 00 instead of 01.
TEST_F(CiMenuDialogueTest, AnswerSendsWhatTheLastObjectCallsFor) {
  // last object, host's input -> the answer sent before the fetch
  struct Case {
    const char* name;
    std::vector<uint8_t> opening;
    uint32_t kind;
    void (*prepare)(KvCIMenu&);
    const char* answer;
  };
  const Case cases[] = {
      {"menu item 2", MenuReply(), 1, [](KvCIMenu& m) { m.choice = 0x102; },
       "AA 08 40 00 00 0B 01 00 02 AA 00 00"},
      {"list", ListReply(), 2, [](KvCIMenu& m) { m.choice = 5; },
       "AA 08 40 00 00 0B 01 00 00 AC 00 00"},
      {"enquiry", EnquiryReply(), 3, [](KvCIMenu& m) { std::memcpy(m.answerText, "1234", 4); },
       "AA 0C 40 00 00 08 05 00 01 31 32 33 34 DC"},
      {"enquiry cancelled", EnquiryReply(), 3, [](KvCIMenu& m) { m.answerLength = 0; },
       "AA 08 40 00 00 08 01 00 00 AF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenOn(c.opening, c.kind);
    c.prepare(menu_);
    card_->QueueReply(MenuReply());
    uint32_t kind = kUnwritten;
    ASSERT_EQ(::Answer(&menu_, 0, &kind), 0u);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(SentMessages(),
              (std::vector<std::string>{c.answer, "AA 07 40 00 00 0D 00 00 AC", "receive 256"}));
    // A fetch alone sleeps 3000, as the fetch-only test shows, so the answer accounts for the
    // other 2000.
    EXPECT_EQ(Slept(), 5000u);
  }
}

TEST_F(CiMenuDialogueTest, FetchOnlySendsJustTheFetchWhateverTheKind) {
  card_->QueueReply(EnquiryReply());
  uint32_t kind = kUnwritten;
  Slept();
  ASSERT_EQ(::Answer(&menu_, 1, &kind), 0u);  // no object read so far
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(SentMessages(),
            (std::vector<std::string>{"AA 07 40 00 00 0D 00 00 AC", "receive 256"}));
  EXPECT_EQ(Slept(), 3000u);
  EXPECT_EQ(menu_.enquiryPending, 1u);
  EXPECT_STREQ(menu_.enquiryText, "PIN?");
}

TEST_F(CiMenuDialogueTest, NothingIsSentWithoutAnObjectOrWithAnOverlongAnswer) {
  uint32_t kind = kUnwritten;
  EXPECT_EQ(::Answer(&menu_, 0, &kind), 1u);  // no object yet
  OpenOn(EnquiryReply(), 3);
  menu_.answerLength = 247;  // more than a message carries
  EXPECT_EQ(::Answer(&menu_, 0, &kind), 1u);
  // In 32 bits 8 + answerLength wraps to 7 here, so a bound placed on that sum would let the value
  // through; the length itself has to be checked.
  menu_.answerLength = 0xFFFFFFFFu;
  EXPECT_EQ(::Answer(&menu_, 0, &kind), 1u);
  EXPECT_EQ(kind, kUnwritten);
  EXPECT_TRUE(SentMessages().empty());
  EXPECT_EQ(Slept(), 0u);
}

TEST_F(CiMenuDialogueTest, AnswerAfterCloseStillAnswersTheLastObject) {
  OpenOn(MenuReply(), 1);
  EXPECT_EQ(::CloseCIMenu(), 0u);
  EXPECT_EQ(SentMessages(), (std::vector<std::string>{"AA 07 40 00 00 0E 00 00 AB"}));
  EXPECT_EQ(g_ciMenuState.menuObjectKind, 1u);
  menu_.choice = 1;
  card_->QueueReply(ListReply());
  uint32_t kind = kUnwritten;
  ASSERT_EQ(::Answer(&menu_, 0, &kind), 0u);
  EXPECT_EQ(SentMessages().front(), "AA 08 40 00 00 0B 01 00 01 AB 00 00");
  EXPECT_EQ(kind, 2u);
  EXPECT_EQ(menu_.choiceCount, 1);
  EXPECT_STREQ(menu_.choices[0], "Module ready");
}

TEST_F(CiMenuDialogueTest, UnrecognisedReplyFailsAndForgetsTheObject) {
  OpenOn(MenuReply(), 1);
  const KvCIMenu before = menu_;
  // Kind byte 0 is none of the known replies. The call must fail without touching record or kind,
  // yet clear the stored kind, so that a later Answer has no object to reply to.
  card_->QueueReply(std::vector<uint8_t>(256, 0));
  uint32_t kind = kUnwritten;
  EXPECT_EQ(::Answer(&menu_, 1, &kind), 1u);
  EXPECT_EQ(kind, kUnwritten);
  EXPECT_EQ(g_ciMenuState.menuObjectKind, 0u);
  EXPECT_EQ(std::memcmp(&menu_, &before, sizeof menu_), 0);
  SentMessages();
  EXPECT_EQ(::Answer(&menu_, 0, &kind), 1u);  // nothing left to answer
  EXPECT_TRUE(SentMessages().empty());
}

// Unlike an unrecognised reply, a refused request keeps the stored kind, 2 here. The 0x33 fill
// makes even a write of zeros to the record show up.
TEST_F(CiMenuDialogueTest, RefusedRequestLeavesRecordAndKindAlone) {
  g_ciMenuState.menuObjectKind = 2;
  std::memset(&menu_, 0x33, sizeof menu_);
  const KvCIMenu before = menu_;
  // Refusing the 1st, 2nd or 3rd request of the call (open, fetch, receive).
  for (uint64_t refused = 1; refused <= 3; ++refused) {
    SCOPED_TRACE(refused);
    card_->QueueReply(MenuReply());
    // RefuseNth counts from the device's first request. The log isn't cleared inside the loop, so
    // the count from before the test plus the log's size is the number made so far, and adding
    // refused picks this call's own 1st, 2nd or 3rd.
    card_->video().RefuseNth(requestsBeforeTest_ + card_->video().requests().size() + refused);
    uint32_t kind = kUnwritten;
    EXPECT_EQ(::InitCIMenu(&menu_, &kind), 1u);
    EXPECT_EQ(kind, kUnwritten);
    EXPECT_EQ(g_ciMenuState.menuObjectKind, 2u);
    EXPECT_EQ(std::memcmp(&menu_, &before, sizeof menu_), 0);
  }
  card_->video().ClearRefusals();
  card_->video().RefuseCode(device::kPciMessageSend);
  EXPECT_EQ(::CloseCIMenu(), 1u);
}

TEST_F(CiMenuDialogueTest, WithoutThePciCardEveryCallFails) {
  ReleaseDise();
  uint32_t kind = kUnwritten;
  EXPECT_EQ(::InitCIMenu(&menu_, &kind), 1u);
  EXPECT_EQ(::Answer(&menu_, 1, &kind), 1u);
  EXPECT_EQ(::CloseCIMenu(), 1u);
  EXPECT_EQ(::InitCIMenu(nullptr, &kind), 1u);
  EXPECT_EQ(kind, kUnwritten);
}

TEST_F(CiMenuDialogueTest, WalkThroughTheModulesMenuTree) {
  auto module = sim::SimCiModule::InsertInto(*card_);
  const auto main = module->AddMenu("Main menu", "CAM", "Select", {"Status", "Parental lock"});
  const auto status = module->AddList("Status", "", "All services", {"Smart card OK", "Slot 1"});
  const auto pin = module->AddEnquiry("Enter PIN", true, 4);
  const auto unlocked = module->AddList("Parental lock", "", "Unlocked", {});
  // Links count choices from 1, as menu_.choice does, while menu_.choices is indexed from 0:
  // choice 2 is "Parental lock", found in choices[1].
  module->Link(main, 1, status);
  module->Link(main, 2, pin);
  module->ExpectAnswer(pin, "1234", unlocked, sim::SimCiModule::kNoObject);

  uint32_t kind = 0;
  ASSERT_EQ(::InitCIMenu(&menu_, &kind), 0u);
  EXPECT_EQ(kind, 1u);
  EXPECT_STREQ(menu_.title, "Main menu");
  EXPECT_STREQ(menu_.choices[1], "Parental lock");

  menu_.choice = 1;
  ASSERT_EQ(::Answer(&menu_, 0, &kind), 0u);
  EXPECT_EQ(kind, 2u);
  EXPECT_EQ(menu_.choiceCount, 2);
  EXPECT_STREQ(menu_.choices[0], "Smart card OK");

  ASSERT_EQ(::Answer(&menu_, 0, &kind), 0u);  // acknowledged: back to the main menu
  EXPECT_EQ(kind, 1u);

  menu_.choice = 2;
  ASSERT_EQ(::Answer(&menu_, 0, &kind), 0u);
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(menu_.blindAnswer, 1u);
  EXPECT_EQ(menu_.answerLength, 4u);
  std::memcpy(menu_.answerText, "0000", 4);
  ASSERT_EQ(::Answer(&menu_, 0, &kind), 0u);  // wrong PIN: back to the main menu
  EXPECT_EQ(kind, 1u);

  menu_.choice = 2;
  ASSERT_EQ(::Answer(&menu_, 0, &kind), 0u);
  // No length is set here: the enquiry just read has put answerLength back to 4.
  std::memcpy(menu_.answerText, "1234", 4);
  ASSERT_EQ(::Answer(&menu_, 0, &kind), 0u);
  EXPECT_EQ(kind, 2u);
  EXPECT_STREQ(menu_.choices[0], "Unlocked");
  EXPECT_EQ(module->answers(), (std::vector<std::string>{"0000", "1234"}));

  EXPECT_EQ(::CloseCIMenu(), 0u);
  EXPECT_EQ(module->current(), sim::SimCiModule::kNoObject);
  EXPECT_EQ(::Answer(&menu_, 1, &kind), 1u);  // a closed menu presents nothing
}

}  // namespace
}  // namespace kvdise::ci

#include "ci/ci_menu_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kvdise::ci {
namespace {

// A 256-byte reply: kind at byte 3, then `head` from byte 6 and the texts,
// each with its 0 byte.
std::vector<uint8_t> MakeReply(uint8_t kind, std::vector<uint8_t> head,
                               const std::vector<std::string>& texts) {
  std::vector<uint8_t> reply(256, 0);
  reply[3] = kind;
  size_t at = 6;
  for (uint8_t b : head) reply[at++] = b;
  for (const std::string& t : texts) {
    for (char c : t) reply.at(at++) = static_cast<uint8_t>(c);
    reply.at(at++) = 0;
  }
  return reply;
}

KvCIMenu StaleRecord() {
  KvCIMenu menu;
  std::memset(&menu, 0x5A, sizeof menu);
  for (auto& c : menu.choices) std::strcpy(c, "stale");
  std::strcpy(menu.title, "old title");
  std::strcpy(menu.enquiryText, "old prompt");
  menu.enquiryPending = 0;
  return menu;
}

uint32_t Read(const std::vector<uint8_t>& reply, KvCIMenu* menu) {
  return ReadMenuReply(reply.data(), reply.size(), menu);
}

TEST(CiMenuReply, MenuFillsTextsAndChoicesInOrder) {
  KvCIMenu menu = StaleRecord();
  ASSERT_EQ(
      Read(MakeReply(kReplyMenu, {3}, {"Main", "Sub", "Bottom", "One", "Two", "Three"}), &menu),
      static_cast<uint32_t>(KV_CI_OBJECT_MENU));
  EXPECT_STREQ(menu.title, "Main");
  EXPECT_STREQ(menu.subtitle, "Sub");
  EXPECT_STREQ(menu.bottomText, "Bottom");
  EXPECT_EQ(menu.choiceCount, 3);
  EXPECT_STREQ(menu.choices[0], "One");
  EXPECT_STREQ(menu.choices[2], "Three");
  EXPECT_STREQ(menu.choices[3], "stale");
  EXPECT_STREQ(menu.enquiryText, "old prompt");
  EXPECT_EQ(menu.enquiryPending, 0u);
}

TEST(CiMenuReply, ChoiceCountsAreBounded) {
  // kind, count byte -> choiceCount, first choice
  const struct {
    uint8_t kind, count;
    int32_t choiceCount;
    const char* first;
  } cases[] = {
      {kReplyMenu, 255, 0, "stale"},  // count not given: choices untouched
      {kReplyMenu, 0, 0, "stale"},
      {kReplyMenu, 12, 9, "c1"},     // the tenth to twelfth are
                                     // ignored
      {kReplyList, 0, 1, "Bottom"},  // the bottom text stands as the only item
      {kReplyList, 255, 1, "Bottom"},
      {kReplyList, 2, 2, "c1"},
      {kReplyList, 12, 9, "c1"},
  };
  const std::vector<std::string> texts = {"T",  "S",  "Bottom", "c1", "c2",  "c3",  "c4", "c5",
                                          "c6", "c7", "c8",     "c9", "c10", "c11", "c12"};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.kind) << "/" << int(c.count));
    KvCIMenu menu = StaleRecord();
    Read(MakeReply(c.kind, {c.count}, texts), &menu);
    EXPECT_EQ(menu.choiceCount, c.choiceCount);
    EXPECT_STREQ(menu.choices[0], c.first);
    if (c.choiceCount == 9) {
      EXPECT_STREQ(menu.choices[8], "c9");
    }
  }
}

TEST(CiMenuReply, EnquiryFillsOnlyItsFields) {
  KvCIMenu menu = StaleRecord();
  ASSERT_EQ(Read(MakeReply(kReplyEnquiry, {1, 4}, {"Enter PIN"}), &menu),
            static_cast<uint32_t>(KV_CI_OBJECT_ENQUIRY));
  EXPECT_EQ(menu.blindAnswer, 1u);
  EXPECT_EQ(menu.answerLength, 4u);
  EXPECT_EQ(menu.enquiryPending, 1u);
  EXPECT_STREQ(menu.enquiryText, "Enter PIN");
  EXPECT_STREQ(menu.title, "old title");
  EXPECT_STREQ(menu.choices[0], "stale");
}

TEST(CiMenuReply, UnknownKindChangesNothing) {
  for (uint8_t kind : {0, 1, 9, 11, 255}) {
    KvCIMenu menu = StaleRecord();
    const KvCIMenu before = menu;
    EXPECT_EQ(Read(MakeReply(kind, {3}, {"A", "B", "C", "D"}), &menu),
              static_cast<uint32_t>(KV_CI_OBJECT_NONE));
    EXPECT_EQ(std::memcmp(&menu, &before, sizeof menu), 0);
  }
}

TEST(CiMenuReply, LongChoiceIsCutInsideItsFieldAndTheNextStillFollows) {
  const std::string longChoice(60, 'x');
  KvCIMenu menu = StaleRecord();
  Read(MakeReply(kReplyMenu, {2}, {"T", "S", "B", longChoice, "next"}), &menu);
  EXPECT_EQ(std::string(menu.choices[0]), std::string(41, 'x'));
  EXPECT_STREQ(menu.choices[1], "next");
}

TEST(CiMenuReply, TextsAndCountsAreCutAtTheEndOfTheReply) {
  // A title that runs to the reply's last byte without its 0: it is cut
  // there, the texts after it are empty and no item starts inside the reply.
  std::vector<uint8_t> reply(256, 'y');
  reply[3] = kReplyMenu;
  reply[6] = 5;
  KvCIMenu menu = StaleRecord();
  ASSERT_EQ(Read(reply, &menu), static_cast<uint32_t>(KV_CI_OBJECT_MENU));
  EXPECT_EQ(std::string(menu.title), std::string(249, 'y'));
  EXPECT_STREQ(menu.subtitle, "");
  EXPECT_STREQ(menu.bottomText, "");
  EXPECT_EQ(menu.choiceCount, 0);
  EXPECT_STREQ(menu.choices[0], "stale");

  // Two items fit before the end; the third would start past it.
  std::vector<uint8_t> tight = MakeReply(kReplyList, {3}, {"T", "S", "B", "one"});
  std::fill(tight.begin() + 17, tight.end(), 'z');  // "one\0" ends at 16; "zzz..." to the end
  menu = StaleRecord();
  Read(tight, &menu);
  EXPECT_EQ(menu.choiceCount, 2);
  EXPECT_STREQ(menu.choices[0], "one");
  EXPECT_EQ(std::string(menu.choices[1]), std::string(41, 'z'));

  // A short reply (as a fuzzer gives) reads nothing beyond its bytes.
  const uint8_t stub[] = {0, 0, 0, kReplyEnquiry, 0, 0, 1};
  menu = StaleRecord();
  EXPECT_EQ(ReadMenuReply(stub, sizeof stub, &menu), static_cast<uint32_t>(KV_CI_OBJECT_ENQUIRY));
  EXPECT_EQ(menu.blindAnswer, 1u);
  EXPECT_EQ(menu.answerLength, 0u);
  EXPECT_STREQ(menu.enquiryText, "");
}

}  // namespace
}  // namespace kvdise::ci

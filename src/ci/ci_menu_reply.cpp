#include "ci/ci_menu_reply.h"

#include <algorithm>
#include <cstring>

namespace kvdise::ci {
namespace {

// Reply layout.
constexpr size_t kKindByte = 3;
constexpr size_t kChoiceCountByte = 6;  // menu, list
constexpr size_t kMenuTextsByte = 7;    // title, subtitle, bottom text, then the items
constexpr size_t kBlindAnswerByte = 6;  // enquiry
constexpr size_t kAnswerLengthByte = 7;
constexpr size_t kPromptByte = 8;

constexpr uint8_t kCountNotGiven = 255;

// Walks the 0-terminated texts that follow one another in the reply.
struct TextCursor {
  const uint8_t* reply;
  size_t size;
  size_t at;

  bool AtEnd() const { return at >= size; }

  // Copies the next text into `field`, cut to fit and always terminated; a
  // text without its 0 byte ends at the end of the reply.
  void CopyNext(char* field, size_t fieldSize) {
    size_t length = 0;
    while (at + length < size && reply[at + length] != 0) ++length;
    const size_t kept = std::min(length, fieldSize - 1);
    if (kept > 0) std::memcpy(field, reply + at, kept);
    field[kept] = 0;
    at = std::min(size, at + length + 1);
  }
};

uint8_t ByteAt(const uint8_t* reply, size_t size, size_t offset) {
  return offset < size ? reply[offset] : 0;
}

void ReadChoices(TextCursor& texts, size_t wanted, KvCIMenu* menu) {
  size_t read = 0;
  while (read < wanted && !texts.AtEnd()) {
    texts.CopyNext(menu->choices[read], sizeof menu->choices[read]);
    ++read;
  }
  menu->choiceCount = static_cast<int32_t>(read);
}

TextCursor ReadHeadings(const uint8_t* reply, size_t size, KvCIMenu* menu) {
  TextCursor texts{reply, size, kMenuTextsByte};
  texts.CopyNext(menu->title, sizeof menu->title);
  texts.CopyNext(menu->subtitle, sizeof menu->subtitle);
  texts.CopyNext(menu->bottomText, sizeof menu->bottomText);
  return texts;
}

void ReadMenu(const uint8_t* reply, size_t size, KvCIMenu* menu) {
  uint8_t count = ByteAt(reply, size, kChoiceCountByte);
  if (count == kCountNotGiven) count = 0;
  TextCursor texts = ReadHeadings(reply, size, menu);
  ReadChoices(texts, std::min<size_t>(count, KV_CI_MAX_CHOICES), menu);
}

// A list without a count shows its bottom text as its only item.
void ReadList(const uint8_t* reply, size_t size, KvCIMenu* menu) {
  const uint8_t count = ByteAt(reply, size, kChoiceCountByte);
  TextCursor texts = ReadHeadings(reply, size, menu);
  if (count == kCountNotGiven || count == 0) {
    std::memcpy(menu->choices[0], menu->bottomText, sizeof menu->choices[0] - 1);
    menu->choices[0][sizeof menu->choices[0] - 1] = 0;
    menu->choiceCount = 1;
    return;
  }
  ReadChoices(texts, std::min<size_t>(count, KV_CI_MAX_CHOICES), menu);
}

void ReadEnquiry(const uint8_t* reply, size_t size, KvCIMenu* menu) {
  menu->blindAnswer = ByteAt(reply, size, kBlindAnswerByte);
  menu->answerLength = ByteAt(reply, size, kAnswerLengthByte);
  TextCursor texts{reply, size, kPromptByte};
  texts.CopyNext(menu->enquiryText, sizeof menu->enquiryText);
  menu->enquiryPending = 1;
}

}  // namespace

uint32_t ReadMenuReply(const uint8_t* reply, size_t replySize, KvCIMenu* menu) {
  switch (ByteAt(reply, replySize, kKindByte)) {
    case kReplyMenu:
      ReadMenu(reply, replySize, menu);
      return KV_CI_OBJECT_MENU;
    case kReplyList:
      ReadList(reply, replySize, menu);
      return KV_CI_OBJECT_LIST;
    case kReplyEnquiry:
      ReadEnquiry(reply, replySize, menu);
      return KV_CI_OBJECT_ENQUIRY;
    default:
      return KV_CI_OBJECT_NONE;
  }
}

}  // namespace kvdise::ci

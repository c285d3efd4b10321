/*
 * Plays a module's side of a menu dialogue: each controller message is checked for framing, then
 * moves a path of object ids through a tree of menus, lists and enquiries. The tree is built
 * first, by adding objects and linking them by id; object 0 is where an opened menu starts.
 * Answers only change the path, and a fetch turns the path's last object into a reply queued on
 * the card. One mutex guards objects, path and recorded answers, and the methods that walk the
 * path expect it to be held.
 */
#include "sim/sim_ci_module.h"

#include <algorithm>

namespace kvdise::sim {
namespace {

constexpr size_t kReplySize = 256;

// Controller message: AA, length n, 40 00 00, command, ..., checksum at n + 1.
constexpr size_t kLengthByte = 1;
constexpr size_t kCommandByte = 5;
constexpr uint8_t kCiMessage[] = {0x40, 0x00, 0x00};
constexpr uint8_t kMenuOpen = 0x09;
constexpr uint8_t kObjectFetch = 0x0D;
constexpr uint8_t kMenuClose = 0x0E;
constexpr uint8_t kMenuAnswer = 0x0B;
constexpr uint8_t kEnquiryAnswer = 0x08;
constexpr size_t kSelectedItemByte = 8;   // menu answer
constexpr size_t kAnswerSizeByte = 6;     // enquiry answer: 1 + answer bytes
constexpr size_t kAnswerFollowsByte = 8;  // 1 answer, 0 cancel
constexpr size_t kAnswerTextByte = 9;

// Reply layout.
constexpr size_t kKindByte = 3;
// Byte 3 takes one of these and decides how the bytes from 6 on read: item count and texts, or
// blind flag, answer length and prompt.
constexpr uint8_t kMenuReply = 10;
constexpr uint8_t kListReply = 12;
constexpr uint8_t kEnquiryReply = 7;
constexpr size_t kCountByte = 6;
constexpr size_t kTextsByte = 7;
constexpr size_t kBlindByte = 6;
constexpr size_t kAnswerLengthByte = 7;
constexpr size_t kPromptByte = 8;

// Bytes 1 to n + 1 must add up to 0 modulo 256, the leading AA left out. Opening the menu is AA 05
// 40 00 00 09 B2, as 05 + 40 + 09 + B2 = 100 hex. An n of at least 5 keeps the command byte apart
// from the checksum.
bool FramedWell(const std::vector<uint8_t>& m) {
  if (m.size() < kCommandByte + 1 || m[0] != 0xAA) return false;
  const size_t n = m[kLengthByte];
  if (n + 2 > m.size() || n < kCommandByte) return false;
  uint8_t sum = 0;
  for (size_t i = 1; i <= n + 1; ++i) sum = static_cast<uint8_t>(sum + m[i]);
  return sum == 0 && std::equal(std::begin(kCiMessage), std::end(kCiMessage), m.begin() + 2);
}

// Appends texts one after the other, each with its 0 byte, cut at the reply's end.
struct TextWriter {
  std::vector<uint8_t>& reply;
  size_t at;
  void Write(const std::string& text) {
    for (char c : text) {
      // Leaves the last byte free for a terminator; once the reply is full, later texts write
      // nothing.
      if (at + 1 >= reply.size()) break;
      reply[at++] = static_cast<uint8_t>(c);
    }
    if (at < reply.size()) ++at;  // the terminator: the reply is zero-filled
  }
};

}  // namespace

std::shared_ptr<SimCiModule> SimCiModule::InsertInto(SimPciCard& card) {
  auto module = std::make_shared<SimCiModule>(card);
  card.OnMessage(
      [module](const std::vector<uint8_t>& message) { return module->HandleMessage(message); });
  return module;
}

SimCiModule::ObjectId SimCiModule::Add(Object object) {
  std::lock_guard<std::mutex> lock(mutex_);
  objects_.push_back(std::move(object));
  // Objects are never removed, so an index stays good as an id.
  return static_cast<ObjectId>(objects_.size() - 1);
}

SimCiModule::ObjectId SimCiModule::AddMenu(std::string title, std::string subtitle,
                                           std::string bottomText, std::vector<std::string> items) {
  Object o;
  o.kind = Kind::Menu;
  o.title = std::move(title);
  o.subtitle = std::move(subtitle);
  o.bottomText = std::move(bottomText);
  // Sized before the move below empties `items`.
  o.next.assign(items.size(), kNoObject);
  o.items = std::move(items);
  return Add(std::move(o));
}

SimCiModule::ObjectId SimCiModule::AddList(std::string title, std::string subtitle,
                                           std::string bottomText, std::vector<std::string> items) {
  Object o;
  o.kind = Kind::List;
  o.title = std::move(title);
  o.subtitle = std::move(subtitle);
  o.bottomText = std::move(bottomText);
  o.items = std::move(items);
  o.next.assign(1, kNoObject);
  return Add(std::move(o));
}

SimCiModule::ObjectId SimCiModule::AddEnquiry(std::string prompt, bool blind,
                                              uint8_t answerLength) {
  Object o;
  o.kind = Kind::Enquiry;
  o.prompt = std::move(prompt);
  o.blind = blind;
  o.answerLength = answerLength;
  return Add(std::move(o));
}

void SimCiModule::Link(ObjectId from, int item, ObjectId to) {
  std::lock_guard<std::mutex> lock(mutex_);
  Object& o = objects_.at(from);
  // Item 3 of a menu uses slot 2. Item 0 of a menu wraps to a huge slot, so `at` throws, as it
  // does for an enquiry, which has no slots.
  const size_t slot = o.kind == Kind::List ? 0 : static_cast<size_t>(item - 1);
  o.next.at(slot) = to;
}

void SimCiModule::ExpectAnswer(ObjectId enquiry, std::string expected, ObjectId onRight,
                               ObjectId onWrong) {
  std::lock_guard<std::mutex> lock(mutex_);
  Object& o = objects_.at(enquiry);
  o.expectedAnswer = std::move(expected);
  o.onRight = onRight;
  o.onWrong = onWrong;
}

SimCiModule::ObjectId SimCiModule::current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_.empty() ? kNoObject : path_.back();
}

std::vector<std::string> SimCiModule::answers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_;
}

std::vector<uint8_t> SimCiModule::Reply(ObjectId id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReplyFor(id);
}

// Needs mutex_ held: both callers already own it, and it is not recursive. An id out of range,
// kNoObject included, gives all zeros.
std::vector<uint8_t> SimCiModule::ReplyFor(ObjectId id) const {
  std::vector<uint8_t> reply(kReplySize, 0);
  if (id < 0 || static_cast<size_t>(id) >= objects_.size()) return reply;
  const Object& o = objects_[static_cast<size_t>(id)];
  if (o.kind == Kind::Enquiry) {
    reply[kKindByte] = kEnquiryReply;
    reply[kBlindByte] = o.blind ? 1 : 0;
    reply[kAnswerLengthByte] = o.answerLength;
    TextWriter{reply, kPromptByte}.Write(o.prompt);
    return reply;
  }
  reply[kKindByte] = o.kind == Kind::Menu ? kMenuReply : kListReply;
  // The clamp keeps the count in one byte: 300 items give 254, where a bare cast would give 44.
  reply[kCountByte] = static_cast<uint8_t>(std::min<size_t>(o.items.size(), 254));
  TextWriter texts{reply, kTextsByte};
  texts.Write(o.title);
  texts.Write(o.subtitle);
  texts.Write(o.bottomText);
  for (const std::string& item : o.items) texts.Write(item);
  return reply;
}

void SimCiModule::Back() {
  if (!path_.empty()) path_.pop_back();
}

void SimCiModule::GoTo(ObjectId next) {
  if (next == kNoObject) {
    Back();
  } else {
    path_.push_back(next);
  }
}

// An acknowledged list is replaced, not stacked: path 0, 2 with list 2 linked to 3 becomes 0, 3,
// so stepping back from 3 skips the list. On a menu, an unlinked or too high item leaves the path
// alone, and the next fetch presents the same menu.
void SimCiModule::OnMenuAnswer(uint8_t item) {
  if (path_.empty()) return;
  const Object& o = objects_[static_cast<size_t>(path_.back())];
  if (o.kind == Kind::List) {
    const ObjectId next = o.next[0];
    Back();  // the list is done with
    if (next != kNoObject) path_.push_back(next);
  } else if (o.kind == Kind::Menu) {
    if (item == 0) {
      Back();  // 0 steps back; from the main menu it closes the menu
    } else if (item <= o.items.size() && o.next[item - 1] != kNoObject) {
      path_.push_back(o.next[item - 1]);
    }
  }
}

void SimCiModule::OnEnquiryAnswer(const std::vector<uint8_t>& m) {
  if (path_.empty()) return;
  const Object o = objects_[static_cast<size_t>(path_.back())];
  if (o.kind != Kind::Enquiry) return;
  // Leaves the enquiry before the answer is judged, so a cancel or a missing follow-up lands where
  // it was opened from.
  Back();
  if (m.size() <= kAnswerFollowsByte || m[kAnswerFollowsByte] == 0) return;  // cancelled
  // For the answer 1234 the size byte is 5, so the length is 4 and the text spans bytes 9 to 12.
  // The bounds below cut a size that claims more than the message holds.
  const size_t length = m[kAnswerSizeByte] > 0 ? m[kAnswerSizeByte] - 1u : 0u;
  const size_t end = std::min(m.size() - 1, kAnswerTextByte + length);  // checksum excluded
  std::string answer(m.begin() + kAnswerTextByte, m.begin() + std::max(end, kAnswerTextByte));
  answers_.push_back(answer);
  const bool right = o.expectedAnswer.empty() || answer == o.expectedAnswer;
  const ObjectId next = right ? o.onRight : o.onWrong;
  if (next != kNoObject) path_.push_back(next);
}

bool SimCiModule::HandleMessage(const std::vector<uint8_t>& message) {
  if (!FramedWell(message)) return false;
  std::vector<uint8_t> reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (message[kCommandByte]) {
      case kMenuOpen:
        path_.clear();
        if (!objects_.empty()) path_.push_back(0);  // the main menu
        return true;
      case kObjectFetch:
        // With the menu closed this still queues a reply, all zeros.
        reply = ReplyFor(path_.empty() ? kNoObject : path_.back());
        break;
      case kMenuAnswer:
        if (message.size() > kSelectedItemByte) OnMenuAnswer(message[kSelectedItemByte]);
        return true;
      case kEnquiryAnswer:
        OnEnquiryAnswer(message);
        return true;
      case kMenuClose:
        path_.clear();
        return true;
      default:
        return false;
    }
  }
  // Queued after the lock is released, so the module's mutex is not held while the card's code
  // runs.
  card_.QueueReply(std::move(reply));
  return true;
}

}  // namespace kvdise::sim

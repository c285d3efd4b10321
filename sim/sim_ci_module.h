// A simulated CI module in the PCI card's slot with a scriptable menu tree.
// It takes the menu messages the card's controller passes on (open, fetch,
// answer, enquiry answer, close) and queues, for every fetch, the 256-byte
// reply that presents its present object, as a module's menu would.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_pci_card.h"

namespace kvdise::sim {

class SimCiModule {
 public:
  using ObjectId = int;
  static constexpr ObjectId kNoObject = -1;

  enum class Kind { Menu, List, Enquiry };

  struct Object {
    Kind kind = Kind::Menu;
    std::string title, subtitle, bottomText;  // menu, list
    std::vector<std::string> items;           // menu, list
    std::vector<ObjectId> next;               // menu: per item; list: [0] after it is acknowledged
    std::string prompt;                       // enquiry
    bool blind = false;
    uint8_t answerLength = 0;
    std::string expectedAnswer;  // empty: any answer is right
    ObjectId onRight = kNoObject, onWrong = kNoObject;
  };

  // Creates a module and plugs it into `card`, which keeps it alive.
  static std::shared_ptr<SimCiModule> InsertInto(SimPciCard& card);

  explicit SimCiModule(SimPciCard& card) : card_(card) {}

  // The first object added is the main menu.
  ObjectId AddMenu(std::string title, std::string subtitle, std::string bottomText,
                   std::vector<std::string> items);
  ObjectId AddList(std::string title, std::string subtitle, std::string bottomText,
                   std::vector<std::string> items);
  ObjectId AddEnquiry(std::string prompt, bool blind, uint8_t answerLength);
  // Menu item `item` (1-based) opens `to`; for a list, item 0 is its acknowledgement.
  void Link(ObjectId from, int item, ObjectId to);
  // An enquiry answered `expected` leads to `onRight`, any other answer to
  // `onWrong`; kNoObject goes back to where the enquiry was opened from.
  void ExpectAnswer(ObjectId enquiry, std::string expected, ObjectId onRight, ObjectId onWrong);

  // The object the module presents now; kNoObject while its menu is closed.
  ObjectId current() const;
  // Enquiry answers received, as typed (a cancel is not recorded).
  std::vector<std::string> answers() const;
  // The reply that presents `id` (all zeros for kNoObject).
  std::vector<uint8_t> Reply(ObjectId id) const;

  // Takes one controller message; true when it was a menu message.
  bool HandleMessage(const std::vector<uint8_t>& message);

 private:
  ObjectId Add(Object object);
  std::vector<uint8_t> ReplyFor(ObjectId id) const;
  void GoTo(ObjectId next);  // kNoObject: back one level, closing at the main menu
  void Back();
  void OnMenuAnswer(uint8_t item);
  void OnEnquiryAnswer(const std::vector<uint8_t>& message);

  SimPciCard& card_;
  mutable std::mutex mutex_;
  std::vector<Object> objects_;
  std::vector<ObjectId> path_;  // from the main menu to the present object
  std::vector<std::string> answers_;
};

}  // namespace kvdise::sim

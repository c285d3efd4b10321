// Finding the tuner, the receiver component and pins.
#include <cctype>
#include <cstring>

#include "bda/bda_ids.h"
#include "bda/bda_receiver.h"

namespace kvdise::bda {

using namespace platform::hr;

namespace {

// Exactly these two spellings mark a virtual device; "VIRTUAL" does not.
bool IsVirtualName(const char* name) {
  return std::strstr(name, "Virtual") != nullptr || std::strstr(name, "virtual") != nullptr;
}

void CopyName(char* destination, const char* source) {
  std::strncpy(destination, source, kNameSize - 1);
  destination[kNameSize - 1] = 0;
}

}  // namespace

// Walks the category and counts down position over usable devices only: those with a readable,
// non-virtual name that also bind to a filter. With devices A, "Virtual B" and C, position 1
// yields C: A lowers the position to 0, B is passed over, C is returned.
HResult BdaReceiver::FindFilterInCategory(const platform::Guid& category, uint32_t position,
                                          char* name, Ref* filter) {
  auto& bda = Bda();
  *filter = nullptr;
  ScopedRef monikers;
  HResult result = bda.EnumerateCategory(category, monikers.out());
  if (platform::Failed(result)) return result;
  // The empty category is reported with a success code, so the Failed test above does not catch
  // it.
  if (result == kFalse || !monikers) return kUnexpected;  // the category holds no device

  for (;;) {
    ScopedRef moniker;
    // Running out of monikers is how a position past the last usable device ends.
    if (bda.NextMoniker(monikers.get(), moniker.out()) != kOk || !moniker) return kFail;
    ScopedRef bag;
    result = bda.BindPropertyBag(moniker.get(), bag.out());
    // A property bag that cannot be bound ends the whole search, while an unreadable name below
    // only skips the device.
    if (platform::Failed(result) || !bag) return platform::Failed(result) ? result : kFail;
    char friendlyName[kNameSize] = {};
    if (platform::Failed(bda.ReadFriendlyName(bag.get(), friendlyName, sizeof friendlyName))) {
      continue;
    }
    friendlyName[kNameSize - 1] = 0;
    if (IsVirtualName(friendlyName)) continue;
    ScopedRef device;
    // Binding comes before the countdown, so a device that cannot be bound uses up no position.
    if (platform::Failed(bda.BindFilter(moniker.get(), device.out())) || !device) continue;
    if (position > 0) {
      --position;
      continue;
    }
    // An empty name is filled in for the caller. A given name must match exactly, and a mismatch
    // fails at once instead of searching on, since position and name together identify the device.
    if (name[0] == 0) {
      CopyName(name, friendlyName);
    } else if (std::strcmp(name, friendlyName) != 0) {
      return kFail;
    }
    *filter = device.Take();
    return kOk;
  }
}

int32_t BdaReceiver::FindTuner(uint32_t position, char* name, Ref* filter) {
  if (filter != nullptr) *filter = nullptr;
  auto& bda = Bda();
  ScopedRef candidate;
  if (FindFilterInCategory(kCategoryNetworkTuner, position, name, candidate.out()) != kOk) {
    return kStandardUnknown;
  }
  ScopedRef topology;
  if (platform::Failed(bda.QueryInterface(candidate.get(), kIidTopology, topology.out())) ||
      !topology) {
    return kStandardUnknown;
  }
  platform::NodeDescriptor nodes[kMaxTopologyEntries] = {};
  uint32_t count = 0;
  if (platform::Failed(
          bda.GetNodeDescriptors(topology.get(), nodes, kMaxTopologyEntries, &count))) {
    return kStandardUnknown;
  }
  // The reported count may exceed the array, so the loop bound is cut to the entries that exist.
  if (count > kMaxTopologyEntries) count = kMaxTopologyEntries;
  int32_t found = kStandardNone;
  // The first demodulator node decides the standard and ends the loop. When there is none, the
  // result is 0, filter stays null and the candidate is released on return.
  for (uint32_t i = 0; i < count && found == kStandardNone; ++i) {
    if (SameGuid(nodes[i].function, kNodeQpskDemodulator)) found = kStandardDvbS;
    if (SameGuid(nodes[i].function, kNodeCofdmDemodulator)) found = kStandardDvbT;
    if (SameGuid(nodes[i].function, kNodeQamDemodulator)) found = kStandardDvbC;
  }
  if (found != kStandardNone && filter != nullptr) *filter = candidate.Take();
  return found;
}

bool BdaReceiver::FindReceiverComponent(Ref tunerFilter, Ref* component) {
  *component = nullptr;
  auto& bda = Bda();
  for (uint32_t position = 0;; ++position) {
    // The buffer must be fresh in each turn: the search writes the found name into it, and a
    // leftover name would be demanded of the next device.
    char anyName[kNameSize] = {};
    ScopedRef candidate;
    if (FindFilterInCategory(kCategoryReceiverComponent, position, anyName, candidate.out()) !=
        kOk) {
      return false;
    }
    // The candidate has to be in the graph before its pins can be connected. On success it stays
    // there and the caller gets a reference as well; on a failed connection it is removed again
    // before the next one is tried.
    if (bda.AddFilter(graph, candidate.get(), kNameReceiverComponent) != kOk) continue;
    if (platform::Succeeded(ConnectFilters(tunerFilter, 0, candidate.get(), 0, true))) {
      *component = candidate.Take();
      return true;
    }
    bda.RemoveFilter(graph, candidate.get());
  }
}

Ref FindPin(Ref filter, platform::PinDirection direction, uint32_t index) {
  auto& bda = Bda();
  ScopedRef pins;
  if (filter == nullptr || bda.EnumeratePins(filter, pins.out()) != kOk || !pins) return nullptr;
  bda.ResetPins(pins.get());
  for (;;) {
    ScopedRef pin;
    if (bda.NextPin(pins.get(), pin.out()) != kOk || !pin) return nullptr;
    platform::PinDirection pinDirection{};
    if (platform::Failed(bda.QueryPinDirection(pin.get(), &pinDirection)) ||
        pinDirection != direction) {
      continue;
    }
    // The index counts only pins of the wanted direction: with pins in, out, out and index 1 for
    // output, the third pin is returned.
    if (index == 0) return pin.Take();
    --index;
  }
}

}  // namespace kvdise::bda

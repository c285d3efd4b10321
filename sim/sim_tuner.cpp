/*
 * Stands in for a receiver's tuner by comparing what it is asked to tune with a line-up of known
 * entries. A tune request or tune message is decoded field by field, and the matching entry, if
 * there is one, decides the later status replies. On the request path the steps are tune request,
 * ready polls until a delay has passed, and a completion that repeats the request's packet; on the
 * message path an echoed reply reports the match at once. The handlers installed on a card or box
 * share one mutex-guarded state, which they keep alive themselves.
 */
#include "sim/sim_tuner.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "device/control_packet.h"
#include "device/request_codes.h"
#include "tuning/tune_request_codes.h"

namespace kvdise::sim {
namespace {

constexpr size_t kPacketSize = 9;
constexpr uint8_t kStatusCommand = 0x05;
constexpr uint64_t kMasterClockHz = 88000000;
constexpr uint32_t kRateCaptureSps = 1000;  // the demodulator finds a rate within 1 ksym/s
constexpr uint8_t kHorizontalBit = 0x40;

// The status requests each box accepts.
const uint8_t kDvbSStatusRequest[kPacketSize] = {0xAA, 0x00, 0x05, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0xFB};
const uint8_t kDvbTStatusRequest[kPacketSize] = {0x0A, 0x0A, 0x0B, 0x0C, 0x09,
                                                 0x00, 0x00, 0x00, 0x00};

enum class Layout { Satellite, Cable, ShortTerrestrial };
enum class Device { Pci, UsbDvbS, UsbDvbT };

struct Entry {
  Layout layout;
  uint32_t frequency;  // IF in MHz for satellite entries
  uint32_t rate;       // ksym/s (satellite) or S (cable)
  uint32_t extra;      // horizontal (satellite), modulation value (cable), parameter (short)
  // Left empty, it stands for the device's default locked reply.
  SimTuner::Bytes reply;
};

uint32_t Be24(const uint8_t* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }

// Bytes 1 to 8 must sum to 0 modulo 256; the lead byte is left out.
bool ChecksumValid(const uint8_t* packet) {
  uint8_t sum = 0;
  for (size_t i = 1; i < 8; ++i) sum = static_cast<uint8_t>(sum + packet[i]);
  return static_cast<uint8_t>(sum + packet[8]) == 0;
}

bool RateCaptured(uint64_t receivedSps, uint32_t ksps) {
  const uint64_t wanted = static_cast<uint64_t>(ksps) * 1000;
  // Subtracts the smaller from the larger, as an unsigned difference would otherwise wrap. The
  // margin is inclusive: 27500 ksym/s accepts 27,499,000 to 27,501,000.
  const uint64_t gap = receivedSps > wanted ? receivedSps - wanted : wanted - receivedSps;
  return gap <= kRateCaptureSps;
}

uint8_t PacketModulation(uint32_t modulation) {
  // 256 does not fit in a byte and a plain cast would turn it into 0; the packet carries 0xFF
  // instead.
  return modulation == 256 ? 0xFF : static_cast<uint8_t>(modulation);
}

// The 9-byte tune packet, read the way the driver's firmware reads it.
bool PacketNames(const Entry& e, const uint8_t* p) {
  switch (e.layout) {
    case Layout::Satellite: {
      if (p[3] != 0x01) return false;
      // The top bit of the first byte is ignored; 04 B0 is 1200 MHz.
      const uint32_t ifMhz = ((p[1] & 0x7F) << 8) | p[2];
      const uint64_t word = (static_cast<uint64_t>(p[4]) << 12) | (p[5] << 4) | (p[6] >> 4);
      // The 20-bit word is the rate as a fraction of the master clock, in units of 1/2^20; adding
      // 2^19 rounds to the nearest. Bytes 50 00 0x give 327680, which is 27,500,000 symbols per
      // second. The product needs 64 bits.
      const uint64_t sps = (word * kMasterClockHz + (1u << 19)) >> 20;
      const bool horizontal = (p[7] & kHorizontalBit) != 0;
      return ifMhz == e.frequency && RateCaptured(sps, e.rate) && horizontal == (e.extra != 0);
    }
    case Layout::Cable:
      // The packet has room for just the low 16 bits of the rate, so 6900000 (0x694920) is
      // compared as 0x4920. Entries that differ only above those bits look alike here.
      return Be24(p + 1) == e.frequency &&
             static_cast<uint32_t>((p[4] << 8) | p[5]) == (e.rate & 0xFFFF) && p[6] == 0 &&
             p[7] == PacketModulation(e.extra);
    case Layout::ShortTerrestrial:
      return Be24(p + 1) == e.frequency && p[4] == 0 && p[5] == e.extra && p[6] == 0 && p[7] == 0;
  }
  return false;
}

// The tune message: 0xAA, 9, 0x00, then the parameters at bytes 3 to 9.
bool MessageNames(const Entry& e, const std::vector<uint8_t>& m) {
  switch (e.layout) {
    case Layout::Satellite: {
      // The same frequency bytes as in the packet, two places further on. The rate comes directly
      // in ksym/s, so it must match exactly. Reading up to byte 9 relies on IsTuneMessage() having
      // checked the length.
      const uint32_t ifMhz = ((m[3] & 0x7F) << 8) | m[4];
      const uint32_t ksps = (m[7] << 8) | m[8];
      const bool horizontal = (m[9] & kHorizontalBit) != 0;
      return m[5] == 0x01 && m[6] == 0 && ifMhz == e.frequency && ksps == e.rate &&
             horizontal == (e.extra != 0);
    }
    case Layout::Cable:
      // Unlike the packet, the message carries 24 bits of the rate, and modulation 256 appears as
      // 0 here, not as 0xFF.
      return Be24(&m[3]) == e.frequency && Be24(&m[6]) == (e.rate & 0xFFFFFF) &&
             m[9] == static_cast<uint8_t>(e.extra);
    case Layout::ShortTerrestrial:
      return false;  // the short tune never travels as a message
  }
  return false;
}

bool IsTuneMessage(const std::vector<uint8_t>& m) {
  // The length test comes first, as the rest reads up to byte 10. Longer messages pass, their
  // extra bytes ignored.
  return m.size() >= 11 && m[0] == device::kLeadByte && m[1] == 0x09 && m[2] == 0x00 &&
         device::ControllerMessageChecksum(m.data()) == m[10];
}

}  // namespace

// What the handlers and the SimTuner share. The methods lock the mutex themselves, except Find(),
// whose caller must hold it already. The clock is a reference and has to outlive the last handler.
struct SimTuner::State {
  explicit State(SimClock& c) : clock(c) {}

  SimClock& clock;
  mutable std::mutex mutex;
  std::vector<Entry> lineUp;
  std::optional<size_t> tuned;          // entry named by the last tune request or message
  std::optional<uint32_t> requestTick;  // when the last tune request came
  std::vector<uint8_t> requestPacket;
  uint32_t readyDelay = 30;
  bool neverReady = false;
  std::optional<Bytes> statusOverride;
  std::optional<Bytes> noSignalOverride;
  bool wobble = false;
  uint32_t reads = 0;
  int completions = 0;
  int readyPolls = 0;

  std::optional<size_t> Find(const uint8_t* packet) const {
    // The first matching entry wins for a packet, whereas Echo() runs through the whole line-up
    // and keeps the last.
    for (size_t i = 0; i < lineUp.size(); ++i) {
      if (PacketNames(lineUp[i], packet)) return i;
    }
    return std::nullopt;
  }

  bool TuneRequest(const Request& r) {
    // A malformed packet is refused before anything changes, so the previous tune stays in effect.
    if (r.input.size() != kPacketSize || !ChecksumValid(r.input.data())) return false;
    std::lock_guard<std::mutex> lock(mutex);
    // A well-formed packet that names no entry is still accepted. The miss shows later, in a
    // refused completion and the no-signal status.
    tuned = Find(r.input.data());
    requestTick = clock.TickCount();
    requestPacket = r.input;
    return true;
  }

  bool ReadyPoll() {
    std::lock_guard<std::mutex> lock(mutex);
    ++readyPolls;
    if (neverReady || !requestTick) return false;
    // Unsigned subtraction, so the delay is measured correctly across a wrap of the tick count.
    // With the default of 30, a poll 29 ms after the request fails and one at 30 ms succeeds.
    return clock.TickCount() - *requestTick >= readyDelay;
  }

  bool Completion(const Request& r) {
    std::lock_guard<std::mutex> lock(mutex);
    // The completion has to repeat the tune request byte for byte, so one meant for an earlier
    // request is refused.
    if (r.input != requestPacket || !tuned) return false;
    ++completions;
    return true;
  }

  // The reply queued for a tune message: the parameters repeated from byte 1
  // on when the message names an entry, else a reply that repeats nothing.
  Bytes Echo(const std::vector<uint8_t>& m) {
    std::lock_guard<std::mutex> lock(mutex);
    // A message that matches nothing thus also drops an earlier lock. The request tick and packet
    // stay as they were, because messages have no ready poll or completion of their own.
    tuned.reset();
    for (size_t i = 0; i < lineUp.size(); ++i) {
      if (MessageNames(lineUp[i], m)) tuned = i;
    }
    Bytes reply(device::kMessageReplySize, 0);
    reply[0] = device::kLeadByte;
    if (tuned) {
      // The seven parameter bytes 3 to 9 land at 1 to 7; on a miss the same seven places are
      // filled with 0xFF.
      std::copy(m.begin() + 3, m.begin() + 10, reply.begin() + 1);
    } else {
      std::fill(reply.begin() + 1, reply.begin() + 8, 0xFF);
    }
    return reply;
  }

  Bytes StatusReply(Device device) {
    std::lock_guard<std::mutex> lock(mutex);
    ++reads;
    // The order decides: a fixed status reply beats everything, then comes the no-signal case,
    // then the entry's own reply and last the default. The read is counted beforehand, so fixed
    // replies advance the wobble cycle as well.
    if (statusOverride) return *statusOverride;
    if (!tuned) {
      if (noSignalOverride) return *noSignalOverride;
      if (device == Device::Pci) return DefaultPciNoSignalReply();
      return DefaultUsbNoSignalReply(device == Device::UsbDvbS ? SimUsbBox::Kind::DvbS
                                                               : SimUsbBox::Kind::DvbT);
    }
    Bytes reply = lineUp[*tuned].reply;
    if (reply.empty()) {
      reply = device == Device::Pci
                  ? DefaultPciLockedReply()
                  : DefaultUsbLockedReply(device == Device::UsbDvbS ? SimUsbBox::Kind::DvbS
                                                                    : SimUsbBox::Kind::DvbT);
    }
    if (wobble) {
      static const int kSteps[] = {0, 1, 3, 2, -1, -2, 1, 0};
      // The step is applied to a fresh copy, so the value swings around its base and never drifts.
      // A USB base of 80 reads 81 the first time, as the counter is already 1, then 83, 82, 79 and
      // so on. A reply given with an entry must be long enough to contain this byte.
      const size_t at = device == Device::Pci ? 6 : 1;
      reply[at] = static_cast<uint8_t>(reply[at] + kSteps[reads % 8]);
    }
    return reply;
  }
};

SimTuner::Bytes SimTuner::DefaultPciLockedReply() {
  return {0x00, 0x00, 0x00, 0x10, 0x00, 0xA0, 0x46, 0x00, 0x00};
}
SimTuner::Bytes SimTuner::DefaultPciNoSignalReply() {
  return {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0x00};
}
SimTuner::Bytes SimTuner::DefaultUsbLockedReply(SimUsbBox::Kind kind) {
  // quality, strength, lock byte (DVB-S: 0 is locked; DVB-T: non-zero is)
  return {0x4B, 0x50, static_cast<uint8_t>(kind == SimUsbBox::Kind::DvbS ? 0 : 1), 0, 0, 0, 0,
          0,    0};
}
SimTuner::Bytes SimTuner::DefaultUsbNoSignalReply(SimUsbBox::Kind kind) {
  return {0x00, 0x05, static_cast<uint8_t>(kind == SimUsbBox::Kind::DvbS ? 1 : 0), 0, 0, 0, 0,
          0,    0};
}

SimTuner::SimTuner(SimClock& clock) : state_(std::make_shared<State>(clock)) {}

namespace {

bool WriteReply(const SimTuner::Bytes& reply, uint8_t* out, uint32_t size, uint32_t* returned) {
  if (out == nullptr || size < kPacketSize) return false;
  // Clearing the buffer first pads a short reply with zeros, and the returned size is 9 whatever
  // the reply's length.
  std::memset(out, 0, size);
  std::memcpy(out, reply.data(), std::min<size_t>(reply.size(), size));
  *returned = kPacketSize;
  return true;
}

// The tune requests' output is the driver's scratch.
bool Scratch(uint8_t* out, uint32_t size, uint32_t* returned) {
  // A missing buffer is tolerated. The handlers call this after the state has accepted the
  // request, so a refused one leaves the output untouched.
  if (out != nullptr) std::memset(out, 0, size);
  *returned = size;
  return true;
}

}  // namespace

void SimTuner::AttachTo(SimPciCard& card) {
  // The handlers capture the state and not the SimTuner, so they go on answering after the tuner
  // object is gone.
  std::shared_ptr<State> s = state_;
  SimDevice& video = card.video();
  video.On(tuning::kPciTuneRequest,
           [s](const Request& r, uint8_t* out, uint32_t size, uint32_t* returned) {
             return s->TuneRequest(r) && Scratch(out, size, returned);
           });
  video.On(tuning::kPciReadyPoll,
           [s](const Request&, uint8_t*, uint32_t, uint32_t*) { return s->ReadyPoll(); });
  video.On(tuning::kPciTuneCompletion,
           [s](const Request& r, uint8_t* out, uint32_t size, uint32_t* returned) {
             return s->Completion(r) && Scratch(out, size, returned);
           });
  card.controller().OnCommand(kStatusCommand, [s](const uint8_t*, uint8_t* reply) {
    const Bytes bytes = s->StatusReply(Device::Pci);
    // At most 9 bytes are copied; a shorter reply leaves the remaining bytes as the controller
    // passed them in.
    std::memcpy(reply, bytes.data(), std::min<size_t>(bytes.size(), kPacketSize));
    return true;
  });
  // Captured as a plain pointer, so the card must still exist whenever the handler runs.
  SimPciCard* cardPtr = &card;
  card.OnMessage([s, cardPtr](const std::vector<uint8_t>& message) {
    if (!IsTuneMessage(message)) return false;
    cardPtr->QueueReply(s->Echo(message));
    return true;
  });
}

void SimTuner::AttachTo(SimUsbBox& box) {
  std::shared_ptr<State> s = state_;
  const Device device = box.kind() == SimUsbBox::Kind::DvbS ? Device::UsbDvbS : Device::UsbDvbT;
  SimDevice& d = box.device();
  d.On(tuning::kUsbTuneRequest,
       [s](const Request& r, uint8_t* out, uint32_t size, uint32_t* returned) {
         return s->TuneRequest(r) && Scratch(out, size, returned);
       });
  d.On(tuning::kUsbReadyPoll,
       [s](const Request&, uint8_t*, uint32_t, uint32_t*) { return s->ReadyPoll(); });
  d.On(tuning::kUsbTuneCompletion,
       [s](const Request& r, uint8_t* out, uint32_t size, uint32_t* returned) {
         return s->Completion(r) && Scratch(out, size, returned);
       });
  d.On(tuning::kUsbStatusRead, [s, device](const Request& r, uint8_t* out, uint32_t size,
                                           uint32_t* returned) {
    const uint8_t* wanted = device == Device::UsbDvbS ? kDvbSStatusRequest : kDvbTStatusRequest;
    // The length is compared first, since std::equal reads as many bytes from the expected request
    // as the input has. A box refuses the status request of the other kind.
    if (r.input.size() != kPacketSize || !std::equal(r.input.begin(), r.input.end(), wanted)) {
      return false;
    }
    return WriteReply(s->StatusReply(device), out, size, returned);
  });
}

void SimTuner::AddSatellite(uint32_t ifMhz, uint32_t symbolRateKsps, bool horizontal,
                            Bytes statusReply) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->lineUp.push_back(
      {Layout::Satellite, ifMhz, symbolRateKsps, horizontal ? 1u : 0u, std::move(statusReply)});
}

void SimTuner::AddSatelliteDownlink(uint32_t frequencyMhz, uint32_t oscillatorMhz,
                                    uint32_t symbolRateKsps, bool horizontal, Bytes statusReply) {
  // The distance between the two, whichever is higher: 11778 with a 10600 oscillator gives 1178,
  // and 3800 with 5150 gives 1350.
  const uint32_t ifMhz =
      frequencyMhz > oscillatorMhz ? frequencyMhz - oscillatorMhz : oscillatorMhz - frequencyMhz;
  // No lock is taken here, because AddSatellite() locks the same non-recursive mutex.
  AddSatellite(ifMhz, symbolRateKsps, horizontal, std::move(statusReply));
}

void SimTuner::AddCable(uint32_t frequency, uint32_t symbolRate, uint32_t modulation,
                        Bytes statusReply) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->lineUp.push_back(
      {Layout::Cable, frequency, symbolRate, modulation, std::move(statusReply)});
}

void SimTuner::AddShortTerrestrial(uint32_t frequency, uint8_t parameter, Bytes statusReply) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->lineUp.push_back(
      {Layout::ShortTerrestrial, frequency, 0, parameter, std::move(statusReply)});
}

void SimTuner::ClearLineUp() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->lineUp.clear();
  // The tuned entry is an index into the line-up and must go with it, or the next status read
  // would reach into an empty list. Adding entries only appends, so it keeps an existing index
  // valid.
  state_->tuned.reset();
}

void SimTuner::SetReadyDelay(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->readyDelay = milliseconds;
  // Setting a delay also undoes SetNeverReady().
  state_->neverReady = false;
}

void SimTuner::SetNeverReady() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->neverReady = true;
}

void SimTuner::SetStatusReply(std::optional<Bytes> reply) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Cut or zero-padded to the 9 bytes of a status reply. Passing no value lifts the override, and
  // replies follow the tuned entry again.
  if (reply) reply->resize(kPacketSize, 0);
  state_->statusOverride = std::move(reply);
}

void SimTuner::SetNoSignalReply(Bytes reply) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  reply.resize(kPacketSize, 0);
  state_->noSignalOverride = std::move(reply);
}

void SimTuner::SetStrengthWobble(bool on) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->wobble = on;
}

bool SimTuner::locked() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Tells whether the last tune named an entry; the ready delay, SetNeverReady() and overridden
  // status replies have no influence on it.
  return state_->tuned.has_value();
}

int SimTuner::completions() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->completions;
}

int SimTuner::ready_polls() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->readyPolls;
}

}  // namespace kvdise::sim

// A simulated tuner behind a PCI card's or USB box's driver: a scriptable
// line-up of satellite transponders and cable / terrestrial channels, tuned
// through the driver's tune request, ready poll and completion, or through a
// controller message that it echoes. A request that names no entry of the
// line-up (a wrong IF, symbol-rate word, polarisation bit or frequency)
// finds no lock. Status reads answer with configurable reply bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/sim_clock.h"
#include "sim/sim_pci_card.h"
#include "sim/sim_usb_box.h"

namespace kvdise::sim {

class SimTuner {
 public:
  using Bytes = std::vector<uint8_t>;

  // Status replies while tuned to an entry without replies of its own.
  static Bytes DefaultPciLockedReply();  // quality word 0x1000, status 0xA0, strength 70, locked
  static Bytes DefaultPciNoSignalReply();
  static Bytes DefaultUsbLockedReply(SimUsbBox::Kind kind);
  static Bytes DefaultUsbNoSignalReply(SimUsbBox::Kind kind);

  explicit SimTuner(SimClock& clock);

  // Serves the card's tune requests, tune messages and status command.
  void AttachTo(SimPciCard& card);
  // Serves the box's tune requests and status reads.
  void AttachTo(SimUsbBox& box);

  // Line-up. `statusReply` empty: the default locked reply of the device.
  void AddSatellite(uint32_t ifMhz, uint32_t symbolRateKsps, bool horizontal,
                    Bytes statusReply = {});
  // A transponder seen through an LNB oscillator: IF = |frequency - oscillator|.
  void AddSatelliteDownlink(uint32_t frequencyMhz, uint32_t oscillatorMhz, uint32_t symbolRateKsps,
                            bool horizontal, Bytes statusReply = {});
  // `modulation` is the host's modulation value (256 included).
  void AddCable(uint32_t frequency, uint32_t symbolRate, uint32_t modulation,
                Bytes statusReply = {});
  void AddShortTerrestrial(uint32_t frequency, uint8_t parameter, Bytes statusReply = {});
  void ClearLineUp();

  // Driver behaviour.
  void SetReadyDelay(uint32_t milliseconds);  // virtual ms after the tune request (default 30)
  void SetNeverReady();
  // Every status read answers these bytes, tuned or not; nullopt goes back to
  // the line-up's replies.
  void SetStatusReply(std::optional<Bytes> reply);
  void SetNoSignalReply(Bytes reply);
  // Strength moves by a few steps from read to read, for a live display.
  void SetStrengthWobble(bool on);

  // Inspection.
  bool locked() const;      // the last tune request named an entry of the line-up
  int completions() const;  // completions accepted
  int ready_polls() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kvdise::sim

// A simulated bench: the platform plus the receivers on it. Tests and tools
// compose scenes ("a USB DVB-T box and one PCI card on the unnumbered
// devices") and install them as the library's platform.
#pragma once

#include <memory>
#include <vector>

#include "sim/bda/sim_bda_world.h"
#include "sim/sim_pci_card.h"
#include "sim/sim_platform.h"
#include "sim/sim_usb_box.h"
#include "sim/sim_virtual_nic.h"

namespace kvdise::sim {

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  SimPlatform& platform() { return platform_; }
  SimClock& clock() { return platform_.clock(); }
  // The BDA device categories: tuners, receiver components, the graph.
  SimBdaWorld& bda() { return platform_.bda_world(); }

  SimPciCard& AddPciCard(int number = -1);
  // A card whose video or audio device is missing.
  SimPciCard& AddPciCardWithout(bool video, bool audio, int number = -1);
  SimUsbBox& AddUsbDvbS();
  SimUsbBox& AddUsbDvbT();
  SimVirtualNic& AddVirtualNic(bool byInterfaceClass = true, bool byName = true);

  SimPciCard* pci_card(size_t i = 0) { return i < pciCards_.size() ? pciCards_[i].get() : nullptr; }
  SimUsbBox* usb_dvbs() { return usbDvbS_.get(); }
  SimUsbBox* usb_dvbt() { return usbDvbT_.get(); }
  SimVirtualNic* virtual_nic() { return virtualNic_.get(); }

  // Makes this scene the library's platform (through the adapter, when set).
  void Install();

 private:
  SimPlatform platform_;
  std::vector<std::unique_ptr<SimPciCard>> pciCards_;
  std::unique_ptr<SimUsbBox> usbDvbS_;
  std::unique_ptr<SimUsbBox> usbDvbT_;
  std::unique_ptr<SimVirtualNic> virtualNic_;
  platform::Platform* installed_ = nullptr;  // what Install made the library's platform
};

// A test build may run every scene on a platform of its own that forwards the
// devices to the scene's simulated platform (the Windows build's hybrid of
// simulated devices and real Win32 primitives). Null: the simulated platform.
using PlatformAdapter = platform::Platform* (*)(SimPlatform& simulated);
void SetPlatformAdapter(PlatformAdapter adapter);
// Told when a scene that was installed through the adapter ends, before its
// devices go (an adapter that serves them from other threads stops there).
using SceneEndHook = void (*)(SimPlatform& simulated);
void SetSceneEndHook(SceneEndHook hook);

// The process's default scene: the platform of the Linux shared library and
// of tools that set up their bench at run time.
Scene& DefaultScene();

}  // namespace kvdise::sim

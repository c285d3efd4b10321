// The connection to the current receiver: driver handles, the BDA receiver,
// the sample ring, the information block and the reception context.
#pragma once

#include <cstdint>

#include "device/family.h"
#include "kvdise/kvdise_device.h"
#include "platform/platform.h"

namespace kvdise::bda {
class BdaReceiver;
}
namespace kvdise::reception {
struct ReceptionContext;
struct SampleRing;
}  // namespace kvdise::reception

namespace kvdise::device {

struct Connection {
  platform::DeviceHandle pciVideo;         // PCI card's video function; controller commands
  platform::DeviceHandle pciAudio;         // PCI card's audio function; data reception
  platform::DeviceHandle usbDvbS;          // USB DVB-S box
  platform::DeviceHandle usbDvbT;          // USB DVB-T box
  platform::DeviceHandle virtualNic;       // takes the received Ethernet frames
  uint8_t currentFamily;                   // Family of the open receiver
  bda::BdaReceiver* bdaReceiver;           // null when none exists
  reception::SampleRing* sampleRing;       // BDA data path; allocated with a built graph
  KvDeviceInfoBlock info;                  // the open receiver's information block
  reception::ReceptionContext* reception;  // null while no connection is open
  // The record numbers whose paths the PCI handles were opened at (any
  // negative number: the unnumbered paths); meaningful while a handle is open.
  int32_t pciVideoNumber;
  int32_t pciAudioNumber;
};

extern Connection g_connection;

// Back to "just loaded" (test-only reset; nothing is closed).
void ResetConnectionState();

// Opens the virtual NIC by its interface class; null when not found. The
// diagnostic line of a failed lookup goes to `diagnostic` only.
platform::DeviceHandle OpenByInterfaceClass(const platform::Guid& interfaceClass, char* diagnostic,
                                            size_t diagnosticSize);

// A handle that a worker may use: neither null nor closed.
inline bool IsOpen(platform::DeviceHandle handle) { return handle != nullptr; }

// The controller-command handle and request code of the current family:
// USB boxes on 0x00222320, everything else on the PCI video handle.
struct CommandRoute {
  platform::DeviceHandle handle;
  uint32_t code;
};
CommandRoute ControllerRouteForCurrentFamily();

// Sends a ControlPacket and reads the 9-byte reply; false when the handle is
// missing or the request failed.
bool SendControlPacket(const CommandRoute& route, const uint8_t* packet, uint8_t* reply);

// Closes every open driver handle and nulls its slot. Closing order: PCI
// video, PCI audio, USB DVB-T, USB DVB-S, virtual NIC.
void CloseAllHandles();

// A PCI card device: the unnumbered path for a negative number, else the
// numbered one. Null when it does not open.
platform::DeviceHandle OpenPciDevice(const char* unnumberedPath, const char* numberedPrefix,
                                     int32_t number);
// The unnumbered device, then the numbered ones 0 to 4: the first that opens,
// with the number it opened at in `*number` (-1: unnumbered).
platform::DeviceHandle ProbePciDevice(const char* unnumberedPath, const char* numberedPrefix,
                                      int32_t* number);

// Closes the open handles that `record` needs under another path: the PCI
// handles opened for another card number when the record is a PCI card.
// Every other handle stays open across a switch (the CI information, for
// one, comes from the PCI card whatever receiver is current).
void CloseHandlesAtOtherPaths(const KvDeviceRecord& record);

uint32_t SetTunerPower(uint8_t on);

}  // namespace kvdise::device

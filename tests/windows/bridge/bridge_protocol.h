/* The records between the test bridge driver and its user-mode device server.
 * Shared by the driver (C, freestanding) and the server (C++). Plain
 * fixed-layout records, 32-bit fields only. */
#ifndef KVDISE_BRIDGE_PROTOCOL_H
#define KVDISE_BRIDGE_PROTOCOL_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#define BRIDGE_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#include <stddef.h>
#include <stdint.h>
#define BRIDGE_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* The driver's control device, opened by the server only. */
#define BRIDGE_CONTROL_PATH "\\\\.\\KvDiseBridge"
#define BRIDGE_SERVICE_NAME "kvdisebridge"
#define BRIDGE_DRIVER_FILE "kvdisebridge.sys"
/* The root-enumerated instance that carries the virtual NIC's interface class. */
#define BRIDGE_ROOT_DEVICE_NAME "KVDISEBRIDGE"

/* Control codes of the control device: FILE_DEVICE_UNKNOWN (0x22), function
 * 0x900 and up, buffered, any access. */
#define BRIDGE_CODE(function) (0x00220000u | ((function) << 2))
#define BRIDGE_IOCTL_ATTACH BRIDGE_CODE(0x900u) /* a server starts: fresh state */
#define BRIDGE_IOCTL_WAIT BRIDGE_CODE(0x901u)   /* out: one BridgeMessage */
#define BRIDGE_IOCTL_ANSWER BRIDGE_CODE(0x902u) /* in: BridgeAnswer and output bytes */
#define BRIDGE_IOCTL_DETACH BRIDGE_CODE(0x903u) /* every wait ends with a quit message */
/* in: u32, bit n set: BridgeDevice n exists (bit 15: the NIC's interface is on) */
#define BRIDGE_IOCTL_DEVICES BRIDGE_CODE(0x904u)
/* in: u32 request code whose requests get no cancel routine (0: none), as a
 * driver that cannot cancel them */
#define BRIDGE_IOCTL_UNCANCELLABLE BRIDGE_CODE(0x905u)
/* out: u32 creates and u32 closes told to the server since it attached */
#define BRIDGE_IOCTL_NOTES BRIDGE_CODE(0x906u)

/* The device objects the driver serves. The NIC by interface class is the
 * root instance's device; every other one has a DOS name of its own. */
enum BridgeDevice {
  BRIDGE_DEVICE_PCI_VIDEO = 0,     /* zvvid */
  BRIDGE_DEVICE_PCI_AUDIO = 1,     /* zvaud */
  BRIDGE_DEVICE_PCI_VIDEO_N = 2,   /* ZVVid0 to ZVVid4: 2 to 6 */
  BRIDGE_DEVICE_PCI_AUDIO_N = 7,   /* ZVAud0 to ZVAud4: 7 to 11 */
  BRIDGE_DEVICE_USB_DVBS = 12,     /* KVUSB-S-000 */
  BRIDGE_DEVICE_USB_DVBT = 13,     /* KVUSB-T-000 */
  BRIDGE_DEVICE_NIC_BY_NAME = 14,  /* QaVNicDVB */
  BRIDGE_DEVICE_NIC_BY_CLASS = 15, /* the root instance's interface */
  BRIDGE_DEVICE_COUNT = 16
};
#define BRIDGE_NUMBERED_PCI_DEVICES 5

enum BridgeMessageKind {
  BRIDGE_MESSAGE_QUIT = 0,     /* the server detaches */
  BRIDGE_MESSAGE_CREATE = 1,   /* already completed: no answer */
  BRIDGE_MESSAGE_CLOSE = 2,    /* no answer */
  BRIDGE_MESSAGE_CONTROL = 3,  /* answer: status and output bytes */
  BRIDGE_MESSAGE_CANCELLED = 4 /* request `id` was cancelled by its caller; no answer */
};

/* The largest request input the bridge carries (a FrameBatch is 24,388 bytes). */
#define BRIDGE_MAX_DATA 32768u

typedef struct BridgeMessage {
  uint32_t kind;       /* BridgeMessageKind */
  uint32_t id;         /* the request to answer (create, control, cancelled) */
  uint32_t file;       /* the open this request belongs to, numbered by the driver */
  uint32_t device;     /* BridgeDevice */
  uint32_t code;       /* control: request code; create: granted access bits */
  uint32_t share;      /* create: share access */
  uint32_t options;    /* create: disposition (high byte) and create options */
  uint32_t attributes; /* create: file attributes */
  uint32_t inputSize;  /* control: bytes in `data` */
  uint32_t outputSize; /* control: the caller's output length */
  uint8_t data[BRIDGE_MAX_DATA];
} BridgeMessage;
#define BRIDGE_MESSAGE_HEADER 40u
BRIDGE_STATIC_ASSERT(offsetof(BridgeMessage, data) == BRIDGE_MESSAGE_HEADER, "message header");

typedef struct BridgeAnswer {
  uint32_t id;
  uint32_t status;     /* NTSTATUS the caller's request completes with */
  uint32_t outputSize; /* bytes of `data` that are the reply */
  uint32_t reserved;
  uint8_t data[BRIDGE_MAX_DATA];
} BridgeAnswer;
#define BRIDGE_ANSWER_HEADER 16u
BRIDGE_STATIC_ASSERT(offsetof(BridgeAnswer, data) == BRIDGE_ANSWER_HEADER, "answer header");

#endif

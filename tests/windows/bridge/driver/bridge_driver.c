/* The test bridge driver: device objects under the receivers' and the virtual
 * NIC's names, whose every create, close and device-control request is
 * forwarded to a user-mode device server by an inverted call. The server
 * parks wait requests on the control device; the driver completes one of them
 * with the forwarded request, and completes a device-control request when the
 * server answers it. Every behaviour lives in the server: this driver only
 * creates the device objects the server asks for, queues, copies and
 * completes.
 *
 * Creates and closes are told to the server and completed at once: the
 * device host does not pass a create's status back to the opener, so a
 * device that must not open is a device object that does not exist.
 *
 * One lock guards all of the driver's state: the cancel spin lock, which the
 * I/O manager also holds when it calls a cancel routine. */
#include <ntddk.h>

#include "../bridge_protocol.h"

typedef struct DeviceExtension {
  ULONG slot;           /* BridgeDevice */
  PDEVICE_OBJECT lower; /* the root instance's PDO (NIC by class only) */
} DeviceExtension;

/* A forwarded request waiting for its answer. */
typedef struct Pending {
  PIRP irp; /* null: the slot is free */
  ULONG id;
  ULONG sequence; /* delivery order */
  ULONG kind;     /* BRIDGE_MESSAGE_CONTROL */
  ULONG device;
  ULONG file;
  BOOLEAN delivered; /* the server has it */
} Pending;

/* A message without an answer (create, close, cancelled). */
typedef struct Note {
  ULONG kind;
  ULONG id;
  ULONG file;
  ULONG device;
  ULONG sequence;
  ULONG access; /* create only */
  ULONG share;
  ULONG options;
  ULONG attributes;
} Note;

#define MAX_PENDING 128
#define MAX_WAITS 32
#define MAX_NOTES 256

static PDRIVER_OBJECT g_driver;
static PDEVICE_OBJECT g_control;
/* SetDevices fills and clears the named slots. The slot BRIDGE_DEVICE_NIC_BY_CLASS belongs to
   AddDevice and DispatchPnp, as its device lives with the root instance's stack. */
static PDEVICE_OBJECT g_devices[BRIDGE_DEVICE_COUNT];
static UNICODE_STRING g_interfaceLink;
static BOOLEAN g_interfaceRegistered;
/* Kept even while no interface is registered, so that DispatchPnp can apply the server's last
   choice when the device starts. */
static BOOLEAN g_interfaceWanted = FALSE;

static Pending g_pending[MAX_PENDING];
static PIRP g_waits[MAX_WAITS];
/* A queue in arrival order: g_notes[0] is the oldest, and FillMessage shifts the rest down after
   taking it. */
static Note g_notes[MAX_NOTES];
static ULONG g_noteCount;
static ULONG g_nextId = 1;
static ULONG g_nextFile = 1;
static ULONG g_createsNoted; /* creates and closes told to the server since it attached */
static ULONG g_closesNoted;
/* One counter for notes and requests together, so that FillMessage can merge the two tables in the
   order things happened. */
static ULONG g_nextSequence = 1;
static BOOLEAN g_quitting = TRUE; /* until a server attaches */
static ULONG g_uncancellableCode; /* requests with this code get no cancel routine */

/* The virtual NIC's interface class {489C91E5-6C2E-4DA7-B535-512F7C015B6F}. */
static const GUID kNicInterfaceClass = {
    0x489C91E5, 0x6C2E, 0x4DA7, {0xB5, 0x35, 0x51, 0x2F, 0x7C, 0x01, 0x5B, 0x6F}};

/* Indexed by slot, like kDeviceNames, and the slot is also the bit number in the mask of
   SetDevices, so the order must stay that of BridgeDevice. A link under \DosDevices is what a
   Win32 open of \\.\zvvid resolves to. The NIC's class slot has no entry: that device is unnamed
   and opened through its interface. */
static const WCHAR* const kDosNames[BRIDGE_DEVICE_NIC_BY_CLASS] = {
    L"\\DosDevices\\zvvid",       L"\\DosDevices\\zvaud",       L"\\DosDevices\\ZVVid0",
    L"\\DosDevices\\ZVVid1",      L"\\DosDevices\\ZVVid2",      L"\\DosDevices\\ZVVid3",
    L"\\DosDevices\\ZVVid4",      L"\\DosDevices\\ZVAud0",      L"\\DosDevices\\ZVAud1",
    L"\\DosDevices\\ZVAud2",      L"\\DosDevices\\ZVAud3",      L"\\DosDevices\\ZVAud4",
    L"\\DosDevices\\KVUSB-S-000", L"\\DosDevices\\KVUSB-T-000", L"\\DosDevices\\QaVNicDVB"};

static const WCHAR* const kDeviceNames[BRIDGE_DEVICE_NIC_BY_CLASS] = {
    L"\\Device\\KvDiseBridge0",  L"\\Device\\KvDiseBridge1",  L"\\Device\\KvDiseBridge2",
    L"\\Device\\KvDiseBridge3",  L"\\Device\\KvDiseBridge4",  L"\\Device\\KvDiseBridge5",
    L"\\Device\\KvDiseBridge6",  L"\\Device\\KvDiseBridge7",  L"\\Device\\KvDiseBridge8",
    L"\\Device\\KvDiseBridge9",  L"\\Device\\KvDiseBridge10", L"\\Device\\KvDiseBridge11",
    L"\\Device\\KvDiseBridge12", L"\\Device\\KvDiseBridge13", L"\\Device\\KvDiseBridge14"};

/* IRPs taken off the queues under the lock, completed after it is released. */
typedef struct Completions {
  /* Room for both tables at once, 128 + 32 = 160, since DropEverything can empty them in one pass. */
  PIRP irps[MAX_PENDING + MAX_WAITS];
  ULONG count;
} Completions;

/* The caller must already have cleared the IRP's cancel routine and taken it out of its table, so
   that this list is its one owner. */
static void CompleteLater(Completions* later, PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  later->irps[later->count++] = irp;
}

/* Must run with the lock released: IoCompleteRequest can run other drivers' completion routines
   and must not be called with a spin lock held. */
static void CompleteAll(Completions* later) {
  ULONG i;
  for (i = 0; i < later->count; ++i) IoCompleteRequest(later->irps[i], IO_NO_INCREMENT);
  later->count = 0;
}

/* Returns the status it was given, so a dispatch routine can complete and return in one step. A
   caller that has marked the IRP pending must return STATUS_PENDING instead. */
static NTSTATUS CompleteNow(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static ULONG SlotOf(PDEVICE_OBJECT device) {
  return ((DeviceExtension*)device->DeviceExtension)->slot;
}

/* Where a device-control request's input and output are, by transfer method. */
static void* ControlInput(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  /* The low two bits of a control code are its transfer method. A code ending in binary 11 is
     METHOD_NEITHER, whose input stays at the caller's own pointer; the other methods have it
     copied to the system buffer. */
  if ((stack->Parameters.DeviceIoControl.IoControlCode & 3) == METHOD_NEITHER) {
    return stack->Parameters.DeviceIoControl.Type3InputBuffer;
  }
  return irp->AssociatedIrp.SystemBuffer;
}

/* Null means there is nowhere to put a reply; Answer then completes the request with zero bytes. */
static void* ControlOutput(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->Parameters.DeviceIoControl.IoControlCode & 3) {
    case METHOD_BUFFERED:
      return irp->AssociatedIrp.SystemBuffer;
    case METHOD_OUT_DIRECT:
      return irp->MdlAddress != NULL
                 ? MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority)
                 : NULL;
    case METHOD_NEITHER:
      return irp->UserBuffer;
    default:
      return NULL; /* METHOD_IN_DIRECT: the second buffer is the caller's data, not a reply */
  }
}

/* Lock held. */
static Note* AddNote(ULONG kind, ULONG id, ULONG file, ULONG device) {
  Note* note;
  /* With no server attached, or with 256 notes waiting, nothing is queued. Callers that fill in
     more fields or count the note must test for null. */
  if (g_quitting || g_noteCount == MAX_NOTES) return NULL;
  note = &g_notes[g_noteCount++];
  note->kind = kind;
  note->id = id;
  note->file = file;
  note->device = device;
  note->sequence = g_nextSequence++;
  note->access = 0;
  note->share = 0;
  note->options = 0;
  note->attributes = 0;
  return note;
}

/* Lock held. Fills a wait's buffer with the oldest undelivered message. */
static BOOLEAN FillMessage(PIRP wait, ULONG_PTR* length) {
  PIO_STACK_LOCATION waitStack = IoGetCurrentIrpStackLocation(wait);
  BridgeMessage* message = (BridgeMessage*)wait->AssociatedIrp.SystemBuffer;
  ULONG room = waitStack->Parameters.DeviceIoControl.OutputBufferLength;
  Pending* oldest = NULL;
  ULONG i;
  /* Freed slots are reused, so the table is not in order and has to be searched for the lowest
     sequence. */
  for (i = 0; i < MAX_PENDING; ++i) {
    Pending* p = &g_pending[i];
    if (p->irp != NULL && !p->delivered && (oldest == NULL || p->sequence < oldest->sequence)) {
      oldest = p;
    }
  }
  /* A note with sequence 5 goes out before a request with sequence 7. This keeps an open's create
     ahead of its first request in delivery, though server threads may then handle the two side by
     side. */
  if (g_noteCount > 0 && (oldest == NULL || g_notes[0].sequence < oldest->sequence)) {
    RtlZeroMemory(message, BRIDGE_MESSAGE_HEADER);
    message->kind = g_notes[0].kind;
    message->id = g_notes[0].id;
    message->file = g_notes[0].file;
    message->device = g_notes[0].device;
    message->code = g_notes[0].access;
    message->share = g_notes[0].share;
    message->options = g_notes[0].options;
    message->attributes = g_notes[0].attributes;
    for (i = 1; i < g_noteCount; ++i) g_notes[i - 1] = g_notes[i];
    --g_noteCount;
    *length = BRIDGE_MESSAGE_HEADER;
    return TRUE;
  }
  if (oldest == NULL) return FALSE;

  RtlZeroMemory(message, BRIDGE_MESSAGE_HEADER);
  message->kind = oldest->kind;
  message->id = oldest->id;
  message->file = oldest->file;
  message->device = oldest->device;
  {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(oldest->irp);
    ULONG inputSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    const void* input = ControlInput(oldest->irp);
    if (input == NULL) inputSize = 0;
    /* The request stays undelivered and is tried again at the next delivery; `delivered` is set
       only once the whole message is in the buffer. */
    if (room < BRIDGE_MESSAGE_HEADER + inputSize) return FALSE;
    message->code = stack->Parameters.DeviceIoControl.IoControlCode;
    message->inputSize = inputSize;
    message->outputSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (inputSize > 0) RtlCopyMemory(message->data, input, inputSize);
    *length = BRIDGE_MESSAGE_HEADER + inputSize;
  }
  oldest->delivered = TRUE;
  return TRUE;
}

/* Lock held. Hands queued messages to parked waits. */
static void Deliver(Completions* later) {
  ULONG i;
  for (i = 0; i < MAX_WAITS; ++i) {
    PIRP wait = g_waits[i];
    ULONG_PTR length = 0;
    if (wait == NULL) continue;
    /* Each wait takes one message. The first FALSE ends the loop, and the remaining waits stay
       parked with their cancel routines in place. */
    if (!FillMessage(wait, &length)) return;
    /* Clearing the routine and the slot under the lock stops a later cancel from completing the
       same IRP again. */
    IoSetCancelRoutine(wait, NULL);
    g_waits[i] = NULL;
    CompleteLater(later, wait, STATUS_SUCCESS, length);
  }
}

/* Lock held. Ends every wait with a quit message and every forwarded request
 * with "device not connected": the server is gone. */
static void DropEverything(Completions* later) {
  ULONG i;
  for (i = 0; i < MAX_WAITS; ++i) {
    PIRP wait = g_waits[i];
    if (wait == NULL) continue;
    IoSetCancelRoutine(wait, NULL);
    g_waits[i] = NULL;
    /* The zeroed header is the quit message. The wait succeeds with it, so the server thread
       receives a message rather than an error. */
    RtlZeroMemory(wait->AssociatedIrp.SystemBuffer, BRIDGE_MESSAGE_HEADER);
    CompleteLater(later, wait, STATUS_SUCCESS, BRIDGE_MESSAGE_HEADER);
  }
  for (i = 0; i < MAX_PENDING; ++i) {
    PIRP irp = g_pending[i].irp;
    if (irp == NULL) continue;
    IoSetCancelRoutine(irp, NULL);
    g_pending[i].irp = NULL;
    CompleteLater(later, irp, STATUS_DEVICE_NOT_CONNECTED, 0);
  }
  g_noteCount = 0;
}

/* Entered with the cancel spin lock held; the routine itself has to release it, with the IRP's own
   CancelIrql, before it completes anything. */
static VOID NTAPI CancelForwarded(PDEVICE_OBJECT device, PIRP irp) {
  ULONG i;
  UNREFERENCED_PARAMETER(device);
  for (i = 0; i < MAX_PENDING; ++i) {
    if (g_pending[i].irp == irp) {
      Completions later;
      later.count = 0;
      /* Only a request the server already has needs a note; one still queued disappears before a
         wait carries it. */
      if (g_pending[i].delivered) {
        AddNote(BRIDGE_MESSAGE_CANCELLED, g_pending[i].id, g_pending[i].file, g_pending[i].device);
      }
      /* Freed before Deliver runs, or FillMessage could hand the cancelled request to a server
         thread. */
      g_pending[i].irp = NULL;
      Deliver(&later);
      IoReleaseCancelSpinLock(irp->CancelIrql);
      CompleteAll(&later);
      CompleteNow(irp, STATUS_CANCELLED, 0);
      return;
    }
  }
  IoReleaseCancelSpinLock(irp->CancelIrql);
  CompleteNow(irp, STATUS_CANCELLED, 0);
}

static VOID NTAPI CancelWait(PDEVICE_OBJECT device, PIRP irp) {
  ULONG i;
  UNREFERENCED_PARAMETER(device);
  /* A parked wait carries no message yet, so freeing its slot loses nothing: queued messages stay
     for another wait. */
  for (i = 0; i < MAX_WAITS; ++i) {
    if (g_waits[i] == irp) g_waits[i] = NULL;
  }
  IoReleaseCancelSpinLock(irp->CancelIrql);
  CompleteNow(irp, STATUS_CANCELLED, 0);
}

/* Queues a request of a served device for the server; it completes when the
 * server answers, when its caller cancels it, or when the server detaches. */
static NTSTATUS Forward(PIRP irp, ULONG device, ULONG file) {
  Completions later;
  KIRQL irql;
  ULONG i;
  later.count = 0;
  IoAcquireCancelSpinLock(&irql);
  /* Checked under the lock, so that no request can slip into the table after a detach has emptied
     it. */
  if (g_quitting) {
    IoReleaseCancelSpinLock(irql);
    return CompleteNow(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
  }
  for (i = 0; i < MAX_PENDING && g_pending[i].irp != NULL; ++i) {
  }
  if (i == MAX_PENDING) {
    IoReleaseCancelSpinLock(irql);
    return CompleteNow(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  /* Marked before the IRP is visible in the table. Once the lock is released another thread may
     answer and complete it, so the code after that leaves the IRP alone and returns
     STATUS_PENDING. */
  IoMarkIrpPending(irp);
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode !=
      g_uncancellableCode) {
    IoSetCancelRoutine(irp, CancelForwarded);
    /* A cancel that came before the routine was set will not call it. If Cancel is already on and
       the routine can still be taken back, this thread owns the IRP and completes it itself. */
    if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
      IoReleaseCancelSpinLock(irql);
      CompleteNow(irp, STATUS_CANCELLED, 0);
      return STATUS_PENDING;
    }
  }
  g_pending[i].irp = irp;
  g_pending[i].id = g_nextId++;
  g_pending[i].sequence = g_nextSequence++;
  g_pending[i].kind = BRIDGE_MESSAGE_CONTROL;
  g_pending[i].device = device;
  g_pending[i].file = file;
  g_pending[i].delivered = FALSE;
  Deliver(&later);
  IoReleaseCancelSpinLock(irql);
  CompleteAll(&later);
  return STATUS_PENDING;
}

static NTSTATUS ParkWait(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  Completions later;
  KIRQL irql;
  ULONG i;
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(BridgeMessage)) {
    return CompleteNow(irp, STATUS_BUFFER_TOO_SMALL, 0);
  }
  later.count = 0;
  IoAcquireCancelSpinLock(&irql);
  /* A wait that arrives after the detach gets the same quit message as the parked ones, so a
     server thread that was busy meanwhile also learns of the end. */
  if (g_quitting) {
    IoReleaseCancelSpinLock(irql);
    RtlZeroMemory(irp->AssociatedIrp.SystemBuffer, BRIDGE_MESSAGE_HEADER);
    return CompleteNow(irp, STATUS_SUCCESS, BRIDGE_MESSAGE_HEADER);
  }
  for (i = 0; i < MAX_WAITS && g_waits[i] != NULL; ++i) {
  }
  if (i == MAX_WAITS) {
    IoReleaseCancelSpinLock(irql);
    return CompleteNow(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  IoMarkIrpPending(irp);
  IoSetCancelRoutine(irp, CancelWait);
  if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
    IoReleaseCancelSpinLock(irql);
    CompleteNow(irp, STATUS_CANCELLED, 0);
    return STATUS_PENDING;
  }
  g_waits[i] = irp;
  /* Messages queued while no wait was parked go out here, possibly in this very IRP. */
  Deliver(&later);
  IoReleaseCancelSpinLock(irql);
  CompleteAll(&later);
  return STATUS_PENDING;
}

static NTSTATUS Answer(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const BridgeAnswer* answer = (const BridgeAnswer*)irp->AssociatedIrp.SystemBuffer;
  ULONG length = stack->Parameters.DeviceIoControl.InputBufferLength;
  PIRP original = NULL;
  KIRQL irql;
  ULONG i;
  if (length < BRIDGE_ANSWER_HEADER || length < BRIDGE_ANSWER_HEADER + answer->outputSize) {
    return CompleteNow(irp, STATUS_INVALID_PARAMETER, 0);
  }
  IoAcquireCancelSpinLock(&irql);
  for (i = 0; i < MAX_PENDING; ++i) {
    /* Taking the IRP out under the lock makes this thread its one owner, so a later cancel or
       cleanup cannot complete it while the reply is being copied. */
    if (g_pending[i].irp != NULL && g_pending[i].delivered && g_pending[i].id == answer->id) {
      original = g_pending[i].irp;
      IoSetCancelRoutine(original, NULL);
      g_pending[i].irp = NULL;
      break;
    }
  }
  IoReleaseCancelSpinLock(irql);
  /* The request was cancelled or dropped before its answer came, or the id was never delivered. */
  if (original == NULL) return CompleteNow(irp, STATUS_NOT_FOUND, 0);

  /* NT_ERROR holds only for the top severity, codes from 0xC0000000 up. A warning such as
     0x80000005 (STATUS_BUFFER_OVERFLOW) still carries its output, while 0xC000000D ends with zero
     bytes. */
  if (!NT_ERROR((NTSTATUS)answer->status)) {
    PIO_STACK_LOCATION originalStack = IoGetCurrentIrpStackLocation(original);
    ULONG room = originalStack->Parameters.DeviceIoControl.OutputBufferLength;
    /* An answer of 100 bytes for a caller with room for 64 copies 64 and reports 64. */
    ULONG size = answer->outputSize < room ? answer->outputSize : room;
    void* output = ControlOutput(original);
    if (output == NULL) size = 0;
    if (size > 0) RtlCopyMemory(output, answer->data, size);
    CompleteNow(original, (NTSTATUS)answer->status, size);
  } else {
    CompleteNow(original, (NTSTATUS)answer->status, 0);
  }
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS CreateNamedDevice(ULONG slot);
static void DeleteNamedDevice(ULONG slot);

/* Brings the served devices to the set in `mask` (bit n: BridgeDevice n). */
static NTSTATUS SetDevices(ULONG mask) {
  NTSTATUS status = STATUS_SUCCESS;
  BOOLEAN interfaceOn = (mask & (1u << BRIDGE_DEVICE_NIC_BY_CLASS)) != 0;
  ULONG i;
  /* Devices in both the old and the new set are left alone, so their open handles go on working. A
     mask of 5 keeps or creates slots 0 and 2, zvvid and ZVVid0, and deletes the other named ones.
     A failure does not stop the loop; the last failing status is returned. Runs without the lock,
     because creating and deleting devices needs PASSIVE_LEVEL. */
  for (i = 0; i < BRIDGE_DEVICE_NIC_BY_CLASS; ++i) {
    BOOLEAN wanted = (mask & (1u << i)) != 0;
    if (wanted && g_devices[i] == NULL) {
      NTSTATUS created = CreateNamedDevice(i);
      if (!NT_SUCCESS(created)) status = created;
    } else if (!wanted && g_devices[i] != NULL) {
      DeleteNamedDevice(i);
    }
  }
  if (interfaceOn != g_interfaceWanted) {
    g_interfaceWanted = interfaceOn;
    if (g_interfaceRegistered) IoSetDeviceInterfaceState(&g_interfaceLink, interfaceOn);
  }
  return status;
}

static NTSTATUS ControlDeviceRequest(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  Completions later;
  KIRQL irql;
  later.count = 0;
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case BRIDGE_IOCTL_WAIT:
      return ParkWait(irp);
    case BRIDGE_IOCTL_ANSWER:
      return Answer(irp);
    /* Attach and detach share one path: both end whatever an earlier server left, and differ only
       in the value g_quitting ends with. One hold of the lock covers it all, so no request is
       queued between the emptying and the reset. */
    case BRIDGE_IOCTL_ATTACH:
    case BRIDGE_IOCTL_DETACH:
      IoAcquireCancelSpinLock(&irql);
      g_quitting = TRUE;
      DropEverything(&later);
      g_quitting = stack->Parameters.DeviceIoControl.IoControlCode == BRIDGE_IOCTL_DETACH;
      g_uncancellableCode = 0;
      g_createsNoted = 0;
      g_closesNoted = 0;
      IoReleaseCancelSpinLock(irql);
      CompleteAll(&later);
      /* Both leave no named device behind; an attached server then asks for its own set with
         BRIDGE_IOCTL_DEVICES. */
      SetDevices(0);
      return CompleteNow(irp, STATUS_SUCCESS, 0);
    case BRIDGE_IOCTL_UNCANCELLABLE:
      if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) {
        return CompleteNow(irp, STATUS_INVALID_PARAMETER, 0);
      }
      /* Forward reads this when it queues a request, so a change does not affect requests already
         in the table. */
      g_uncancellableCode = *(const ULONG*)irp->AssociatedIrp.SystemBuffer;
      return CompleteNow(irp, STATUS_SUCCESS, 0);
    case BRIDGE_IOCTL_NOTES: {
      ULONG* counts = (ULONG*)irp->AssociatedIrp.SystemBuffer;
      if (stack->Parameters.DeviceIoControl.OutputBufferLength < 2 * sizeof(ULONG)) {
        return CompleteNow(irp, STATUS_INVALID_PARAMETER, 0);
      }
      /* One hold of the lock makes both counts belong to the same moment. They include notes still
         waiting for delivery, so the server can compare them with the number it has handled. */
      IoAcquireCancelSpinLock(&irql);
      counts[0] = g_createsNoted;
      counts[1] = g_closesNoted;
      IoReleaseCancelSpinLock(irql);
      return CompleteNow(irp, STATUS_SUCCESS, 2 * sizeof(ULONG));
    }
    case BRIDGE_IOCTL_DEVICES:
      if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) {
        return CompleteNow(irp, STATUS_INVALID_PARAMETER, 0);
      }
      return CompleteNow(irp, SetDevices(*(const ULONG*)irp->AssociatedIrp.SystemBuffer), 0);
    default:
      return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

static NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  PIO_SECURITY_CONTEXT security = stack->Parameters.Create.SecurityContext;
  Completions later;
  KIRQL irql;
  Note* note;
  ULONG file;
  if (device == g_control) return CompleteNow(irp, STATUS_SUCCESS, 0);
  later.count = 0;
  IoAcquireCancelSpinLock(&irql);
  file = g_nextFile++;
  /* Later requests on the handle find the number here through FileOf. Numbering starts at 1, and
     FileOf gives 0 for a request without a file object. */
  stack->FileObject->FsContext2 = (PVOID)(ULONG_PTR)file;
  note = AddNote(BRIDGE_MESSAGE_CREATE, 0, file, SlotOf(device));
  /* The create succeeds even when no note was queued. The fields are filled under the same lock
     and before Deliver, so no wait carries a half-filled note. */
  if (note != NULL) {
    ++g_createsNoted;
    note->access = security != NULL ? security->DesiredAccess : 0;
    note->share = stack->Parameters.Create.ShareAccess;
    note->options = stack->Parameters.Create.Options;
    note->attributes = stack->Parameters.Create.FileAttributes;
  }
  Deliver(&later);
  IoReleaseCancelSpinLock(irql);
  CompleteAll(&later);
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

static ULONG FileOf(PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  return file != NULL ? (ULONG)(ULONG_PTR)file->FsContext2 : 0;
}

static NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  if (device != g_control) {
    Completions later;
    KIRQL irql;
    later.count = 0;
    IoAcquireCancelSpinLock(&irql);
    /* Only a queued note is counted, as a server waiting for the count could otherwise wait for a
       close it is never told. */
    if (AddNote(BRIDGE_MESSAGE_CLOSE, 0, FileOf(irp), SlotOf(device)) != NULL) ++g_closesNoted;
    Deliver(&later);
    IoReleaseCancelSpinLock(irql);
    CompleteAll(&later);
  }
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

/* The last handle of an open is closed: its requests still waiting end as
 * cancelled. */
static NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  Completions later;
  KIRQL irql;
  ULONG i;
  /* The close request cannot come while requests on the file object are outstanding, so the parked
     IRPs have to end here or they would keep the file object alive. */
  later.count = 0;
  IoAcquireCancelSpinLock(&irql);
  if (device == g_control) {
    for (i = 0; i < MAX_WAITS; ++i) {
      PIRP wait = g_waits[i];
      if (wait == NULL || IoGetCurrentIrpStackLocation(wait)->FileObject != file) continue;
      IoSetCancelRoutine(wait, NULL);
      g_waits[i] = NULL;
      CompleteLater(&later, wait, STATUS_CANCELLED, 0);
    }
  } else {
    for (i = 0; i < MAX_PENDING; ++i) {
      PIRP pending = g_pending[i].irp;
      if (pending == NULL || IoGetCurrentIrpStackLocation(pending)->FileObject != file) continue;
      IoSetCancelRoutine(pending, NULL);
      if (g_pending[i].delivered) {
        AddNote(BRIDGE_MESSAGE_CANCELLED, g_pending[i].id, g_pending[i].file, g_pending[i].device);
      }
      g_pending[i].irp = NULL;
      CompleteLater(&later, pending, STATUS_CANCELLED, 0);
    }
    /* Runs after the loop, when no request of the closing handle is left in the table to be handed
       out. */
    Deliver(&later);
  }
  IoReleaseCancelSpinLock(irql);
  CompleteAll(&later);
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (device == g_control) return ControlDeviceRequest(irp);
  /* Refused before it is queued: a request whose input did not fit a wait's buffer would make
     FillMessage return FALSE each time and hold up the messages behind it. */
  if (stack->Parameters.DeviceIoControl.InputBufferLength > BRIDGE_MAX_DATA) {
    return CompleteNow(irp, STATUS_INVALID_PARAMETER, 0);
  }
  return Forward(irp, SlotOf(device), FileOf(irp));
}

/* The root instance's stack: our device above the PDO. Everything goes down;
 * the interface comes on with the start and goes with the removal. */
static NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  DeviceExtension* extension = (DeviceExtension*)device->DeviceExtension;
  PDEVICE_OBJECT lower = extension->lower;
  NTSTATUS status;
  /* The control device and the named devices have no device below them, so the IRP ends here with
     the status it came with. */
  if (device == g_control || lower == NULL) {
    status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
  }
  if (stack->MinorFunction == IRP_MN_START_DEVICE && g_interfaceRegistered) {
    IoSetDeviceInterfaceState(&g_interfaceLink, g_interfaceWanted);
  }
  /* The interface goes off first so that new openers no longer find the device, then the IRP goes
     down, and only then is our device detached and deleted. After IoCallDriver the IRP is no
     longer ours, so just the returned status is used. */
  if (stack->MinorFunction == IRP_MN_REMOVE_DEVICE) {
    if (g_interfaceRegistered) IoSetDeviceInterfaceState(&g_interfaceLink, FALSE);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoSkipCurrentIrpStackLocation(irp);
    status = IoCallDriver(lower, irp);
    IoDetachDevice(lower);
    g_devices[BRIDGE_DEVICE_NIC_BY_CLASS] = NULL;
    IoDeleteDevice(device);
    return status;
  }
  /* A driver that handles a Plug and Play request sets success before passing it down. Other minor
     codes keep their status, so the drivers below can see that nobody handled them here. */
  if (stack->MinorFunction == IRP_MN_START_DEVICE ||
      stack->MinorFunction == IRP_MN_QUERY_REMOVE_DEVICE ||
      stack->MinorFunction == IRP_MN_SURPRISE_REMOVAL) {
    irp->IoStatus.Status = STATUS_SUCCESS;
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

static NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT fdo;
  DeviceExtension* extension;
  NTSTATUS status;
  /* One NIC device is enough: a further root instance gets success without a device of ours in its
     stack. */
  if (g_devices[BRIDGE_DEVICE_NIC_BY_CLASS] != NULL) return STATUS_SUCCESS;
  status =
      IoCreateDevice(driver, sizeof(DeviceExtension), NULL, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
  if (!NT_SUCCESS(status)) return status;
  extension = (DeviceExtension*)fdo->DeviceExtension;
  extension->slot = BRIDGE_DEVICE_NIC_BY_CLASS;
  extension->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
  status = IoRegisterDeviceInterface(pdo, &kNicInterfaceClass, NULL, &g_interfaceLink);
  /* A failed registration does not fail AddDevice; the flag keeps later calls from using a link
     that was never set. */
  g_interfaceRegistered = NT_SUCCESS(status);
  g_devices[BRIDGE_DEVICE_NIC_BY_CLASS] = fdo;
  /* The I/O manager clears this flag only for devices created in DriverEntry. Here it must be
     cleared by hand, and last, since opens fail while it is set. */
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

static NTSTATUS CreateDeviceWithLink(const WCHAR* name, const WCHAR* link, ULONG slot,
                                     PDEVICE_OBJECT* out) {
  UNICODE_STRING deviceName;
  UNICODE_STRING linkName;
  PDEVICE_OBJECT device;
  NTSTATUS status;
  RtlInitUnicodeString(&deviceName, name);
  RtlInitUnicodeString(&linkName, link);
  status = IoCreateDevice(g_driver, sizeof(DeviceExtension), &deviceName, FILE_DEVICE_UNKNOWN, 0,
                          FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  ((DeviceExtension*)device->DeviceExtension)->slot = slot;
  ((DeviceExtension*)device->DeviceExtension)->lower = NULL;
  status = IoCreateSymbolicLink(&linkName, &deviceName);
  /* Without its link the device has no Win32 name, so it is removed again. The caller's pointer is
     not written, and the slot stays null for a later SetDevices to retry. */
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  *out = device;
  return STATUS_SUCCESS;
}

static NTSTATUS CreateNamedDevice(ULONG slot) {
  return CreateDeviceWithLink(kDeviceNames[slot], kDosNames[slot], slot, &g_devices[slot]);
}

static void DeleteNamedDevice(ULONG slot) {
  UNICODE_STRING linkName;
  RtlInitUnicodeString(&linkName, kDosNames[slot]);
  /* The link goes first, so that new opens no longer find the name. The I/O manager keeps a
     deleted device object until its last handle is closed. */
  IoDeleteSymbolicLink(&linkName);
  IoDeleteDevice(g_devices[slot]);
  g_devices[slot] = NULL;
}

static VOID NTAPI Unload(PDRIVER_OBJECT driver) {
  UNICODE_STRING linkName;
  ULONG i;
  UNREFERENCED_PARAMETER(driver);
  /* The NIC's class device is not deleted here; its removal request does that in DispatchPnp. */
  for (i = 0; i < BRIDGE_DEVICE_NIC_BY_CLASS; ++i) {
    if (g_devices[i] != NULL) DeleteNamedDevice(i);
  }
  if (g_control != NULL) {
    RtlInitUnicodeString(&linkName, L"\\DosDevices\\KvDiseBridge");
    IoDeleteSymbolicLink(&linkName);
    IoDeleteDevice(g_control);
    g_control = NULL;
  }
}

/* Creates just the control device, with a slot number outside the served ones; the dispatch
   routines tell it apart by comparing with g_control. */
NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  UNREFERENCED_PARAMETER(registryPath);
  g_driver = driver;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;

  /* The served devices appear when a server asks for them. */
  return CreateDeviceWithLink(L"\\Device\\KvDiseBridge", L"\\DosDevices\\KvDiseBridge",
                              BRIDGE_DEVICE_COUNT, &g_control);
}

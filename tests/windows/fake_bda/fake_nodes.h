// The fake tuner's control nodes: the RF tuner node (frequency filter, LNB
// information, signal statistics, device control) and the demodulator node
// (digital demodulator, signal statistics). Every call is logged; the
// signal locks once changes are committed.
#pragma once

#include "platform/win32/filters/com_object.h"

namespace fake_bda {

enum class NodeKind { RfTuner, Demodulator };

// A node with one reference for the caller.
IUnknown* CreateControlNode(NodeKind kind, bool withLnbInfo);

// The tuner filter's own IBDA_DeviceControl shares the nodes' logging and lock.
HRESULT DeviceControlCall(const char* method);
void ResetLock();

}  // namespace fake_bda

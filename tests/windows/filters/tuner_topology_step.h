// The network provider's topology step written with COM directly, for the
// tests that put the own filters into a graph without the library's core:
// the tuner creates its missing input and output pins from its pin types and
// connects them in its topology.
#pragma once

#include "platform/win32/filters/dshow_api.h"

namespace kvdise::wintest {

HRESULT RunTunerTopologyStep(void* context, IPin* peerPin);

}  // namespace kvdise::wintest

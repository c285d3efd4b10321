#include "bda/bda_receiver.h"

#include <new>

namespace kvdise::bda {

uint32_t BdaReceiver::EnumerateTuners(TunerEntry*, uint32_t) { return 0; }

uint32_t BdaReceiver::BuildGraph(int32_t, const char*) {
  built = 0;
  standard = -1;  // the tuner cannot be looked up
  return 0x80004005u;
}

uint32_t BdaReceiver::TunnelReadDeviceInfo(KvDeviceInfoBlock*) { return 1; }

void BdaReceiver::TearDownGraph() { built = 0; }

BdaReceiver* CreateReceiver() { return new (std::nothrow) BdaReceiver(); }

void DestroyReceiver(BdaReceiver* receiver) {
  if (receiver == nullptr) return;
  receiver->TearDownGraph();
  delete receiver;
}

}  // namespace kvdise::bda

/*
 * Puts the library's global state back to its starting values and, for tests, releases what a
 * connection holds. The default record is selected last, since a later table reset would undo it.
 */
#include "api/process_state.h"

#include "bda/bda_receiver.h"
#include "ci/ci_menu.h"
#include "device/connection.h"
#include "device/device_table.h"
#include "device/model_flags.h"
#include "lifecycle/connection_lifecycle.h"
#include "reception/filter_control.h"
#include "tuning/tune_state.h"

namespace kvdise::api {

void OnProcessAttach() { device::ApplyDefaultEntry(); }

void ResetProcessState() {
  device::ResetConnectionState();
  device::ResetDeviceTable();
  device::ResetModelFlags();
  ci::ResetCiMenuState();
  tuning::ResetTuneState();
  reception::ResetFilterControlState();
  OnProcessAttach();
}

void ReleaseEverythingForTest() {
  lifecycle::ReleaseDise();
  // DestroyReceiver accepts null; clearing the global afterwards keeps epGetDeviceType from
  // reading a deleted receiver.
  bda::DestroyReceiver(device::g_connection.bdaReceiver);
  device::g_connection.bdaReceiver = nullptr;
}

}  // namespace kvdise::api

// Load-time entry of the Linux shared library: it runs on the process's
// default simulated scene, which the host populates through sim/scene.h.
#include "api/process_state.h"
#include "sim/scene.h"

namespace {

__attribute__((constructor)) void KvDiseProcessAttach() {
  kvdise::sim::DefaultScene().Install();
  kvdise::api::OnProcessAttach();
}

}  // namespace

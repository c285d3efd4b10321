/*
 * Finds the filter behind the peer pin, makes sure it has an input and an output pin, and joins
 * the two in its BDA topology. CreateMissingPins returns pin ids through the caller's variables,
 * which start at 0 and 1 and keep those values when nothing is created. Its failures are not
 * reported: CreateTopology runs whenever the topology interface was found, and its result is the
 * step's answer.
 */
#include "filters/tuner_topology_step.h"

namespace kvdise::wintest {

namespace {

constexpr ULONG kPinTypeRoom = 20;

// Creates the tuner's missing pins. Pins that exist already keep ids 0 and 1.
void CreateMissingPins(IBaseFilter* filter, IBDA_Topology* topology, ULONG* inputId,
                       ULONG* outputId) {
  ULONG typeCount = 0;
  ULONG types[kPinTypeRoom] = {};
  if (topology->GetPinTypes(&typeCount, kPinTypeRoom, types) != S_OK) return;
  if (typeCount > kPinTypeRoom) typeCount = kPinTypeRoom;
  IEnumPins* pins = nullptr;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || pins == nullptr) return;
  IPin* pin = nullptr;
  ULONG fetched = 0;
  bool haveFirst = pins->Next(1, &pin, &fetched) == S_OK && fetched == 1;
  if (haveFirst) {
    pin->Release();
  } else {
    if (typeCount < 1 || FAILED(topology->CreatePin(types[0], inputId))) {
      pins->Release();
      return;
    }
  }
  pin = nullptr;
  fetched = 0;
  bool haveSecond = pins->Next(1, &pin, &fetched) == S_OK && fetched == 1;
  if (haveSecond) {
    pin->Release();
  } else if (typeCount >= 2) {
    // A separate variable keeps the preset output id intact if the creation fails.
    ULONG created = 0;
    if (SUCCEEDED(topology->CreatePin(types[1], &created))) *outputId = created;
  }
  pins->Release();
}

}  // namespace

HRESULT RunTunerTopologyStep(void*, IPin* peerPin) {
  PIN_INFO info = {};
  HRESULT result = peerPin->QueryPinInfo(&info);
  if (FAILED(result)) return result;
  if (info.pFilter == nullptr) return E_FAIL;
  IBDA_Topology* topology = nullptr;
  IBaseFilter* filter = nullptr;
  if (FAILED(info.pFilter->QueryInterface(platform::win32::kIidBdaTopology,
                                          reinterpret_cast<void**>(&topology))))
    topology = nullptr;
  if (FAILED(info.pFilter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
    filter = nullptr;
  // QueryPinInfo handed out this reference. The interfaces queried above hold their own, so it can
  // go before they are used.
  info.pFilter->Release();
  if (topology == nullptr) {
    if (filter != nullptr) filter->Release();
    return E_FAIL;
  }
  ULONG inputId = 0;
  ULONG outputId = 1;
  CreateMissingPins(filter, topology, &inputId, &outputId);
  result = topology->CreateTopology(inputId, outputId);
  topology->Release();
  if (filter != nullptr) filter->Release();
  return result;
}

}  // namespace kvdise::wintest

#include "platform/win32/filters/network_provider_filter.h"

#include <new>

namespace kvdise::platform::win32::filters {

AntennaOutputPin::AntennaOutputPin(NetworkProviderFilter* filter, const TopologyStep& step)
    : OutputPin(filter, L"Input", L"Antenna Output"), step_(step) {}

// The proposed type is not looked at: the check is the tuner's topology step.
HRESULT AntennaOutputPin::CheckMediaType(const AM_MEDIA_TYPE&) {
  if (peerInput_ == nullptr) return E_FAIL;
  IPin* peerPin = nullptr;
  if (FAILED(peerInput_->QueryInterface(IID_IPin, reinterpret_cast<void**>(&peerPin))) ||
      peerPin == nullptr)
    return E_FAIL;
  HRESULT result = step_.run != nullptr ? step_.run(step_.context, peerPin) : E_FAIL;
  peerPin->Release();
  return result;
}

HRESULT AntennaOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  *type = AM_MEDIA_TYPE{};
  type->majortype = kMajorTypeBdaAntenna;
  type->subtype = kSubtypeNone;
  type->formattype = kFormatNone;
  return S_OK;
}

// One buffer of one byte, whatever the allocator grants: nothing is delivered.
HRESULT AntennaOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) {
  Hold hold(lock_);
  ALLOCATOR_PROPERTIES wanted = {};
  wanted.cBuffers = 1;
  wanted.cbBuffer = 1;
  wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES granted = {};
  HRESULT result = allocator->SetProperties(&wanted, &granted);
  return FAILED(result) ? result : S_OK;
}

NetworkProviderFilter* NetworkProviderFilter::Create(const TopologyStep& step, HRESULT* result) {
  *result = S_OK;
  auto* filter = new (std::nothrow) NetworkProviderFilter(step, result);
  if (filter == nullptr) *result = E_OUTOFMEMORY;
  return filter;
}

NetworkProviderFilter::NetworkProviderFilter(const TopologyStep& step, HRESULT* result)
    : BaseFilter(L"Network Provider", GUID_NULL) {
  output_ = new (std::nothrow) AntennaOutputPin(this, step);
  if (output_ == nullptr) *result = E_OUTOFMEMORY;
}

NetworkProviderFilter::~NetworkProviderFilter() { delete output_; }

BasePin* NetworkProviderFilter::GetPin(int index) { return index == 0 ? output_ : nullptr; }

// Topology step ---------------------------------------------------------------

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
  if (FAILED(info.pFilter->QueryInterface(IID_IBDA_Topology, reinterpret_cast<void**>(&topology))))
    topology = nullptr;
  if (FAILED(info.pFilter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
    filter = nullptr;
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

}  // namespace kvdise::platform::win32::filters

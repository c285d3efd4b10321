/*
 * Puts simulated devices on a platform and makes that platform the library's. The Add methods
 * create devices that the scene owns and register them by path; Install publishes the platform,
 * through the adapter if one is set by then.
 */
#include "sim/scene.h"

#include "device/device_paths.h"

namespace kvdise::sim {
namespace {
PlatformAdapter g_platformAdapter = nullptr;
SceneEndHook g_sceneEndHook = nullptr;
}  // namespace

void SetPlatformAdapter(PlatformAdapter adapter) { g_platformAdapter = adapter; }
void SetSceneEndHook(SceneEndHook hook) { g_sceneEndHook = hook; }

Scene::Scene() = default;

Scene::~Scene() {
  // The hook runs in the destructor body, while the device members still exist.
  if (installed_ != nullptr && installed_ != &platform_ && g_sceneEndHook != nullptr) {
    g_sceneEndHook(platform_);
  }
  // Another scene may have been installed since; its platform must stay.
  if (installed_ != nullptr && platform::IsInstalled() && &platform::Current() == installed_) {
    platform::Install(nullptr);
  }
}

SimPciCard& Scene::AddPciCard(int number) { return AddPciCardWithout(false, false, number); }

// The flags name what is missing: true leaves that device unregistered.
SimPciCard& Scene::AddPciCardWithout(bool video, bool audio, int number) {
  pciCards_.push_back(std::make_unique<SimPciCard>(number));
  // The card lives on the heap, so this reference survives growth of pciCards_.
  SimPciCard& card = *pciCards_.back();
  if (!video) platform_.RegisterDevice(card.video_path(), &card.video());
  if (!audio) platform_.RegisterDevice(card.audio_path(), &card.audio());
  return card;
}

SimUsbBox& Scene::AddUsbDvbS() {
  usbDvbS_ = std::make_unique<SimUsbBox>(SimUsbBox::Kind::DvbS);
  platform_.RegisterDevice(usbDvbS_->path(), &usbDvbS_->device());
  return *usbDvbS_;
}

SimUsbBox& Scene::AddUsbDvbT() {
  usbDvbT_ = std::make_unique<SimUsbBox>(SimUsbBox::Kind::DvbT);
  platform_.RegisterDevice(usbDvbT_->path(), &usbDvbT_->device());
  return *usbDvbT_;
}

SimVirtualNic& Scene::AddVirtualNic(bool byInterfaceClass, bool byName) {
  virtualNic_ = std::make_unique<SimVirtualNic>();
  if (byInterfaceClass) {
    platform_.RegisterDevice(kVirtualNicInterfacePath, &virtualNic_->device());
    platform_.RegisterInterface(device::kVirtualNicInterfaceClass, kVirtualNicInterfacePath);
  }
  if (byName) platform_.RegisterDevice(device::kVirtualNicPath, &virtualNic_->device());
  return *virtualNic_;
}

void Scene::Install() {
  installed_ = g_platformAdapter != nullptr ? g_platformAdapter(platform_) : &platform_;
  platform::Install(installed_);
}

Scene& DefaultScene() {
  // Never deleted, so ~Scene does not uninstall the platform at process exit.
  static Scene* scene = new Scene();  // lives for the whole process
  return *scene;
}

}  // namespace kvdise::sim

// kvdise info: what the library knows of the open receiver: its family, the
// model identity and flags, and the fields of its DeviceInfoBlock.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "command.h"
#include "json_output.h"
#include "kvdise/kvdise.h"
#include "receiver_facts.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

std::string AddressText(const uint8_t (&address)[6]) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1],
                address[2], address[3], address[4], address[5]);
  return text;
}

Json DeliveryJson(uint32_t bits) {
  Json names = Json::array();
  for (Delivery d : {Delivery::Satellite, Delivery::Terrestrial, Delivery::Cable}) {
    if (bits != 255 && (bits & static_cast<uint32_t>(d)) != 0) names.push_back(DeliveryName(d));
  }
  return {{"bits", bits}, {"names", names}};
}

Json FlagsJson(const ModelFlagsView& f) {
  return {{"usesControllerMessages", f.usesControllerMessages},
          {"demodKind", f.demodKind},
          {"uses204BytePackets", f.uses204BytePackets},
          {"satelliteTuneFormat", f.satelliteTuneFormat},
          {"modelClass", f.modelClass}};
}

void PrintText(uint32_t family, uint32_t identity, const KvDeviceInfoBlock& info,
               const std::optional<ModelFlagsView>& flags) {
  std::printf("receiver          %u\n", Get_Current_KVDrv_Index());
  std::printf("family            %u (%s)\n", family, FamilyName(family));
  std::printf("model identity    %u (GetCIInfo)\n", identity);
  std::printf("name              %s\n",
              std::string(info.name, strnlen(info.name, sizeof info.name)).c_str());
  std::printf("delivery systems  %u (%s)\n", info.deliverySystems,
              DeliveryNames(info.deliverySystems).c_str());
  std::printf("hardware address  %s\n", AddressText(info.hardwareAddress).c_str());
  std::printf("signal figure     %u\n", info.signalFigure);
  std::printf("byte 36           %u\n", info.reserved36);
  if (flags) {
    std::printf(
        "model flags       controller messages %u, demodulator kind %u, 204-byte packets %u, "
        "satellite tune format %u, model class %u\n",
        flags->usesControllerMessages, flags->demodKind, flags->uses204BytePackets,
        flags->satelliteTuneFormat, flags->modelClass);
  } else {
    std::printf("model flags       not visible through the exports\n");
  }
}

int RunInfo(bool json) {
  if (!OpenSelectedReceiver()) return kExitFailed;
  const uint32_t identity = GetCIInfo();  // sets the model flags, as InitDise does for a card
  KvDeviceInfoBlock info;
  std::memset(&info, 0, sizeof info);
  if (GetDeviceInfo(&info) != 0) {
    std::fprintf(stderr, "kvdise: GetDeviceInfo: 1 (%s gives no device information)\n",
                 OpenReceiverText().c_str());
    return kExitFailed;
  }
  const uint32_t family = GetDeviceType();
  const std::optional<ModelFlagsView> flags = LibraryModelFlags();
  if (!json) {
    PrintText(family, identity, info, flags);
    return kExitOk;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
  std::string hex;
  char two[3];
  for (size_t i = 0; i < sizeof info; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    hex += two;
  }
  PrintJson({{"receiver", Get_Current_KVDrv_Index()},
             {"family", family},
             {"familyName", FamilyName(family)},
             {"modelIdentity", identity},
             {"name", std::string(info.name, strnlen(info.name, sizeof info.name))},
             {"deliverySystems", DeliveryJson(info.deliverySystems)},
             {"hardwareAddress", AddressText(info.hardwareAddress)},
             {"signalFigure", info.signalFigure},
             {"byte36", info.reserved36},
             {"modelFlags", flags ? FlagsJson(*flags) : Json(nullptr)},
             {"deviceInfoBlock", hex}});
  return kExitOk;
}

Action DefineInfo(CLI::App& command) {
  auto json = std::make_shared<bool>(false);
  AddJsonFlag(command, *json);
  AddReceiverOptions(command);
  command.footer(
      "The DeviceInfoBlock is GetDeviceInfo's copy; --json also gives its 240 bytes in hex.");
  return [json] { return RunInfo(*json); };
}

const VerbRegistrar kInfo({"info", "the open receiver: family, model, DeviceInfoBlock",
                           DefineInfo});

}  // namespace
}  // namespace kvdise::cli

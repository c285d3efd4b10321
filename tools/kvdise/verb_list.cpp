// kvdise list: the receivers the library enumerates.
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

int RunList(bool json) {
  PrepareRig();
  KvDeviceRecord records[15] = {};
  const uint32_t count = EnumKVDrivers(records);
  if (json) {
    Json receivers = Json::array();
    for (uint32_t i = 0; i < count; ++i) {
      receivers.push_back(
          {{"index", i},
           {"record", records[i].index},
           {"family", records[i].family},
           {"familyName", FamilyName(records[i].family)},
           {"number", records[i].number},
           {"name",
            std::string(records[i].name, strnlen(records[i].name, sizeof records[i].name))}});
    }
    PrintJson({{"receivers", receivers}});
    return kExitOk;
  }
  std::printf("%-5s %-6s %-14s %-7s %s\n", "index", "record", "family", "number", "name");
  for (uint32_t i = 0; i < count; ++i) {
    std::printf("%-5u %-6u %-14s %-7d %s\n", i, records[i].index, FamilyName(records[i].family),
                records[i].number, records[i].name);
  }
  std::printf("%u receiver(s)\n", count);
  return kExitOk;
}

Action DefineList(CLI::App& command) {
  auto json = std::make_shared<bool>(false);
  AddJsonFlag(command, *json);
  AddModelOption(command);
  return [json] { return RunList(*json); };
}

const VerbRegistrar kList({"list", "enumerate the receivers", DefineList});

}  // namespace

}  // namespace kvdise::cli

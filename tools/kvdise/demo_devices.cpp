// The demo's first step: every legacy receiver of the rig, opened in turn.
#include <cstdio>

#include "command.h"
#include "kvdise/kvdise.h"

namespace kvdise::cli {

const char* DescribeFamily(uint32_t family);

namespace {

// Tests 255 first, since that value has all three bits set and would otherwise list every system.
// Names are appended in turn, so 3 gives "satellite terrestrial " and 0 an empty text. The buffer
// is static: the result holds only until the next call.
const char* DeliverySystems(uint32_t bits) {
  if (bits == 255) return "unknown model";
  static char text[64];
  text[0] = 0;
  if (bits & 1) std::snprintf(text + std::char_traits<char>::length(text), 16, "satellite ");
  if (bits & 2) std::snprintf(text + std::char_traits<char>::length(text), 16, "terrestrial ");
  if (bits & 4) std::snprintf(text + std::char_traits<char>::length(text), 16, "cable ");
  return text;
}

// Succeeds when at least one receiver was enumerated. One that does not open is reported and
// skipped without changing the result.
bool ShowEachReceiver() {
  KvDeviceRecord records[15] = {};
  const uint32_t count = EnumKVDrivers(records);
  std::printf("EnumKVDrivers found %u receiver(s)\n", count);
  for (uint32_t i = 0; i < count; ++i) {
    const KvDeviceRecord& r = records[i];
    std::printf("\n[%u] record: index %u, family %u (%s), number %d, name \"%s\"\n", i, r.index,
                r.family, DescribeFamily(r.family), r.number, r.name);
    // Selects by the position in the enumeration, not by the record's own index field.
    const uint32_t opened = Set_Current_KVDrv_Index(i);
    if (opened != 0) {
      std::printf("    Set_Current_KVDrv_Index(%u) failed\n", i);
      continue;
    }
    KvDeviceInfoBlock info = {};
    GetDeviceInfo(&info);
    std::printf("    opened: device type %u, info name \"%s\", delivery systems 0x%02X (%s)\n",
                GetDeviceType(), info.name, info.deliverySystems,
                DeliverySystems(info.deliverySystems));
    std::printf("    model identity (GetCIInfo): %u\n", GetCIInfo());
    KvCIAppInfo app = {};
    // A result other than 0 is taken as no CI module, so app is printed only after a 0.
    if (GetAppInfo(&app) == 0) {
      std::printf("    CI module: type %u, manufacturer 0x%04X, code 0x%04X, menu \"%s\"\n",
                  app.applicationType, app.applicationManufacturer, app.manufacturerCode,
                  app.menuString);
    } else {
      std::printf("    CI module: none reachable on this receiver\n");
    }
    // Released inside the loop, before the next pass opens another receiver.
    std::printf("    ReleaseDise: %u\n", ReleaseDise());
  }
  return count > 0;
}

const DemoStepRegistrar kStep({10, "Receivers on the rig", ShowEachReceiver});

}  // namespace
}  // namespace kvdise::cli

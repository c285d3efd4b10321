// kvdise list: the receivers the library enumerates.
#include <cstdio>

#include "command.h"
#include "kvdise/kvdise.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

const char* FamilyName(uint32_t family) {
  switch (family) {
    case 0:
      return "PCI card";
    case 1:
      return "USB DVB-S box";
    case 2:
      return "USB DVB-T box";
    case 3:
      return "BDA receiver";
    default:
      return "unknown";
  }
}

int RunList() {
  PrepareRig();
  // `count` bounds the loop below, so the entries after the last receiver, zeroed here, are not
  // printed.
  KvDeviceRecord records[15] = {};
  const uint32_t count = EnumKVDrivers(records);
  // The widths match those of the rows, so a change to one must be made in the other. "index" is
  // the position in this enumeration, "record" the index stored in the record.
  std::printf("%-5s %-6s %-14s %-7s %s\n", "index", "record", "family", "number", "name");
  for (uint32_t i = 0; i < count; ++i) {
    std::printf("%-5u %-6u %-14s %-7d %s\n", i, records[i].index, FamilyName(records[i].family),
                records[i].number, records[i].name);
  }
  // No receivers is not an error: the header and "0 receiver(s)" are printed and the status is
  // kExitOk.
  std::printf("%u receiver(s)\n", count);
  return kExitOk;
}

Action DefineList(CLI::App& command) {
  AddModelOption(command);
  return RunList;
}

const VerbRegistrar kList({"list", "enumerate the receivers", DefineList});

}  // namespace

// Makes FamilyName, which the unnamed namespace keeps local, callable from other files, so both
// use the same wording.
const char* DescribeFamily(uint32_t family) { return FamilyName(family); }

}  // namespace kvdise::cli

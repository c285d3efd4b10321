// kvdise satellites FILE / kvdise transponders FILE NAME: the satellite store
// as readable tables.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "kvdise/kvdise.h"

namespace kvdise::cli {
namespace {

constexpr char kFileHelp[] =
    "FILE is the store file itself, passed to the library unchanged; a directory\n"
    "stands for its \"satellite.dll\", the store a host names by its directory\n"
    "string (the directory followed by a path separator).\n";

// Every satellite takes at least 44 bytes of the file and every transponder
// 60, so the file's size tells how large the host's arrays must be.
constexpr uintmax_t kSmallestSatellite = 44;
constexpr uintmax_t kRecordSize = 60;

std::string StorePath(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::is_directory(file, error)) return file;
  std::string directory = file;
  if (directory.back() != '/') directory += '/';
  return directory + "satellite.dll";
}

size_t Capacity(const std::string& path, uintmax_t entrySize) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 1 : static_cast<size_t>(size / entrySize + 1);
}

bool WantsHelp(const Args& args, size_t needed) {
  return args.size() < needed || HasFlag(args, "--help") || HasFlag(args, "-h");
}

int RunSatellites(const Args& args) {
  if (WantsHelp(args, 1)) {
    std::printf("usage: kvdise satellites FILE\nLists every satellite of the store with its position.\n%s",
                kFileHelp);
    return args.empty() ? 2 : 0;
  }
  const std::string path = StorePath(args[0]);
  std::vector<KvSatelliteEntry> satellites(Capacity(path, kSmallestSatellite));
  int32_t lastIndex = -1;
  if (GetSatelliteInfo(path.c_str(), &lastIndex, satellites.data()) != 0) {
    std::fprintf(stderr, "kvdise: cannot open the store \"%s\"\n", path.c_str());
    return 1;
  }
  std::printf("%-5s %-20s %s\n", "index", "name", "position");
  for (int32_t i = 0; i <= lastIndex; ++i) {
    std::printf("%-5d %-20s %s\n", i, satellites[i].name, satellites[i].position);
  }
  std::printf("%d satellite(s)\n", lastIndex + 1);
  return 0;
}

int RunTransponders(const Args& args) {
  if (WantsHelp(args, 2)) {
    std::printf(
        "usage: kvdise transponders FILE NAME [--tag N]\n"
        "Lists the transponders of every satellite named NAME (exact, case-sensitive),\n"
        "with the tag N (default 0) the library writes into each entry.\n%s",
        kFileHelp);
    return args.size() < 2 ? 2 : 0;
  }
  const std::string path = StorePath(args[0]);
  const auto tag = static_cast<uint32_t>(std::strtoul(OptionValue(args, "--tag", "0").c_str(), nullptr, 0));
  std::vector<KvTransponderEntry> transponders(Capacity(path, kRecordSize));
  int32_t count = 0;
  if (GetTransponderInfo(path.c_str(), args[1].c_str(), tag, &count, transponders.data()) != 0) {
    std::fprintf(stderr, "kvdise: cannot open the store \"%s\"\n", path.c_str());
    return 1;
  }
  std::printf("%-5s %-10s %-11s %-11s %s\n", "entry", "tag", "first", "second", "third");
  for (int32_t i = 0; i < count; ++i) {
    const KvTransponderEntry& t = transponders[i];
    std::printf("%-5d %-10u %-11u %-11u %u\n", i, t.tag, t.first, t.second, t.third);
  }
  std::printf("%d transponder(s) of \"%s\"\n", count, args[1].c_str());
  return 0;
}

const CommandRegistrar kSatellites({"satellites", "FILE",
                                    "list the satellites of a store (a directory: its satellite.dll)",
                                    RunSatellites});
const CommandRegistrar kTransponders({"transponders", "FILE NAME [--tag N]",
                                      "list the transponders of the satellites named NAME",
                                      RunTransponders});

}  // namespace
}  // namespace kvdise::cli

// kvdise satellites FILE / kvdise transponders FILE NAME: the satellite store
// as readable tables; satellites --write-sample DIR makes a store to try.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "kvdise/kvdise.h"
#include "sample_store.h"

namespace kvdise::cli {
namespace {

// Footer of both verbs in their --help; StorePath carries out the directory rule it describes.
constexpr char kFileHelp[] =
    "FILE is the store file itself, passed to the library unchanged; a directory\n"
    "stands for its \"satellite.dll\", the store a host names by its directory.";

// Every satellite takes at least 44 bytes of the file and every transponder
// 60, so the file's size tells how large the host's arrays must be.
constexpr uintmax_t kSmallestSatellite = 44;
constexpr uintmax_t kRecordSize = 60;

// Both "/tv" and "/tv/" become "/tv/satellite.dll" when /tv is a directory. Any other path comes
// back unchanged, also one that does not exist, because the error_code overload reports false
// instead of throwing. An empty path is not a directory either, so back() is never called on an
// empty string.
std::string StorePath(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::is_directory(file, error)) return file;
  std::string directory = file;
  if (directory.back() != '/') directory += '/';
  return directory + "satellite.dll";
}

// The library calls take a bare pointer and no array length, so the array must be large enough
// beforehand. Dividing the file size by the smallest entry gives the most entries it could hold:
// 440 bytes at 44 each give 10, plus 1 makes 11. The extra one, and the 1 on error, keep the array
// from being empty.
size_t Capacity(const std::string& path, uintmax_t entrySize) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 1 : static_cast<size_t>(size / entrySize + 1);
}

// The library reads any bytes as a store; garbage is refused here first.
bool CheckStore(const std::string& path) {
  // An empty text means that no problem was found. Both listings call this before they size their
  // arrays and hand the path to the library.
  const std::string problem = StoreLayoutProblem(path);
  if (problem.empty()) return true;
  std::fprintf(stderr, "kvdise: \"%s\" is not a satellite store: %s\n", path.c_str(),
               problem.c_str());
  return false;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t block[4096];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
      bytes.insert(bytes.end(), block, block + n);
    std::fclose(file);
  }
  return bytes;
}

int WriteSample(const std::string& directory, bool force) {
  std::error_code error;
  const bool there = std::filesystem::exists(directory, error);
  if (there && !std::filesystem::is_directory(directory, error)) {
    std::fprintf(stderr, "kvdise: cannot write a sample store into %s: %s\n", directory.c_str(),
                 std::strerror(ENOTDIR));
    return kExitFailed;
  }
  if (!there && !std::filesystem::create_directories(directory, error) && error) {
    std::fprintf(stderr, "kvdise: cannot create the directory %s: %s\n", directory.c_str(),
                 error.message().c_str());
    return kExitFailed;
  }
  const std::string path = StorePath(directory);
  // A store of the user's own is kept unless asked; the sample itself may be rewritten.
  if (!force && std::filesystem::is_regular_file(path, error) &&
      FileBytes(path) != SampleStoreBytes()) {
    std::fprintf(stderr,
                 "kvdise: %s exists and is not the sample store; it is left as it is (--force "
                 "overwrites it)\n",
                 path.c_str());
    return kExitFailed;
  }
  errno = 0;
  if (!WriteSampleStore(path)) {
    std::fprintf(stderr, "kvdise: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno != 0 ? errno : EIO));
    return kExitFailed;
  }
  std::printf("sample store written to %s\n", path.c_str());
  return kExitOk;
}

int ListSatellites(const std::string& file) {
  const std::string path = StorePath(file);
  if (!CheckStore(path)) return kExitFailed;
  std::vector<KvSatelliteEntry> satellites(Capacity(path, kSmallestSatellite));
  // This is the index of the last entry, not a count: 2 means three rows. At -1 the loop does not
  // run and the total is printed as 0.
  int32_t lastIndex = -1;
  if (GetSatelliteInfo(path.c_str(), &lastIndex, satellites.data()) != 0) {
    std::fprintf(stderr, "kvdise: cannot open the store \"%s\"\n", path.c_str());
    return kExitFailed;
  }
  std::printf("%-5s %-20s %s\n", "index", "name", "position");
  for (int32_t i = 0; i <= lastIndex; ++i) {
    std::printf("%-5d %-20s %s\n", i, satellites[i].name, satellites[i].position);
  }
  std::printf("%d satellite(s)\n", lastIndex + 1);
  return kExitOk;
}

// True when the store has a satellite of that name; else says which names it has.
bool HasSatelliteNamed(const std::string& path, const std::string& name) {
  std::vector<KvSatelliteEntry> satellites(Capacity(path, kSmallestSatellite));
  int32_t lastIndex = -1;
  if (GetSatelliteInfo(path.c_str(), &lastIndex, satellites.data()) != 0) return true;
  std::vector<std::string> names;
  for (int32_t i = 0; i <= lastIndex; ++i) {
    if (satellites[i].name == name) return true;
    if (std::find(names.begin(), names.end(), satellites[i].name) == names.end())
      names.push_back(satellites[i].name);
  }
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  std::fprintf(stderr, "kvdise: no satellite named '%s' in \"%s\"; its satellites: %s\n",
               name.c_str(), path.c_str(), list.empty() ? "none" : list.c_str());
  return false;
}

struct TransponderOptions {
  std::string file, name;
  uint32_t tag = 0;
};

int ListTransponders(const TransponderOptions& o) {
  const std::string path = StorePath(o.file);
  if (!CheckStore(path)) return kExitFailed;
  std::vector<KvTransponderEntry> transponders(Capacity(path, kRecordSize));
  int32_t count = 0;
  if (GetTransponderInfo(path.c_str(), o.name.c_str(), o.tag, &count, transponders.data()) != 0) {
    std::fprintf(stderr, "kvdise: cannot open the store \"%s\"\n", path.c_str());
    return kExitFailed;
  }
  if (count == 0 && !HasSatelliteNamed(path, o.name)) return kExitFailed;
  std::printf("%-5s %-10s %-14s %-15s %s\n", "entry", "tag", "frequency MHz", "symbols ksym/s",
              "polarisation");
  for (int32_t i = 0; i < count; ++i) {
    const KvTransponderEntry& t = transponders[i];
    const std::string polarisation = t.third == 1   ? "h"
                                     : t.third == 0 ? "v"
                                                    : std::to_string(t.third);
    std::printf("%-5d %-10u %-14u %-15u %s\n", i, t.tag, t.first, t.second, polarisation.c_str());
  }
  std::printf("%d transponder(s) of \"%s\"\n", count, o.name.c_str());
  return kExitOk;
}

Action DefineSatellites(CLI::App& command) {
  auto file = std::make_shared<std::string>();
  auto sample = std::make_shared<std::string>();
  CLI::Option* store =
      command.add_option("FILE", *file, "the store, or a directory holding satellite.dll");
  CLI::Option* write = command
                           .add_option("--write-sample", *sample,
                                       "write a small sample store into DIR/satellite.dll instead")
                           ->type_name("DIR");
  auto force = std::make_shared<bool>(false);
  CLI::Option* forced = command.add_flag(
      "--force", *force, "--write-sample: overwrite a different store at DIR/satellite.dll");
  store->excludes(write);
  forced->needs(write);
  command.footer(kFileHelp);
  return [file, sample, store, write, force] {
    if (write->count() > 0) return WriteSample(*sample, *force);
    if (store->count() == 0) return UsageError("satellites needs FILE (or --write-sample DIR)");
    return ListSatellites(*file);
  };
}

Action DefineTransponders(CLI::App& command) {
  auto o = std::make_shared<TransponderOptions>();
  command.add_option("FILE", o->file, "the store, or a directory holding satellite.dll")
      ->required();
  command.add_option("NAME", o->name, "the satellite's name (exact, case-sensitive)")->required();
  // The range is that of the uint32_t behind it, up to 4294967295.
  command.add_option("--tag", o->tag, "the tag the library writes into each entry")
      ->transform(Within(0, 4294967295LL))
      ->capture_default_str();
  command.footer(std::string(kFileHelp) +
                 "\nThe library passes each record's three values through; the columns name them\n"
                 "as the sample store and common hosts use them.");
  return [o] { return ListTransponders(*o); };
}

// The constant is not used again: constructing it hands over the verb's name, its help line and
// the function that defines its options.
const VerbRegistrar kSatellites({"satellites",
                                 "list the satellites of a store, or write a sample store",
                                 DefineSatellites});
const VerbRegistrar kTransponders({"transponders",
                                   "list the transponders of the satellites named NAME",
                                   DefineTransponders});

}  // namespace
}  // namespace kvdise::cli

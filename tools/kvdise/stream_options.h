// The options that "kvdise mpe-stream" and "kvdise receive" share, so that a
// stream made with the defaults is received with the defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command.h"
#include "sim/mpe_stream_generator.h"

namespace kvdise::cli {

inline constexpr const char* kDefaultMac = "02:00:00:00:00:01";
inline constexpr uint16_t kDefaultPid = 0x200;

// The data PIDs the library filters, and how many at once (one section
// buffer each).
inline constexpr int64_t kLowestDataPid = 21, kHighestDataPid = 8190;
inline constexpr size_t kMostDataPids = 18;

// --pid P[,P...] (also repeated): data PIDs 21-8190.
void AddPidOption(CLI::App& command, std::vector<uint16_t>& pids, const char* help);
// --mac AA:BB:CC:DD:EE:FF.
void AddMacOption(CLI::App& command, sim::MacAddress& mac, const char* help);

// True for "-" and for a path that is standard output itself (/dev/stdout,
// or the file or pipe standard output goes to): the data then has standard
// output to itself, and every line of the verb goes to stderr.
bool IsStandardOutput(const std::string& path);

// Six hexadecimal bytes separated by ':' or '-'.
bool ParseMac(const std::string& text, sim::MacAddress* mac);
std::string MacText(const uint8_t* mac);

}  // namespace kvdise::cli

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

// --pid P[,P...] (also repeated): data PIDs 1-8190.
void AddPidOption(CLI::App& command, std::vector<uint16_t>& pids, const char* help);
// --mac AA:BB:CC:DD:EE:FF.
void AddMacOption(CLI::App& command, sim::MacAddress& mac, const char* help);

// Six hexadecimal bytes separated by ':' or '-'.
bool ParseMac(const std::string& text, sim::MacAddress* mac);
std::string MacText(const uint8_t* mac);

}  // namespace kvdise::cli

#include "stream_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace kvdise::cli {

// On failure the bytes parsed so far have already been written to `mac`, so a caller that must
// keep its old address passes a scratch one.
bool ParseMac(const std::string& text, sim::MacAddress* mac) {
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (at >= text.size() || (text[at] != ':' && text[at] != '-')) return false;
      ++at;
    }
    unsigned value = 0;
    int digits = 0;
    // One or two digits make a byte, so "2:0:0:0:0:1" equals "02:00:00:00:00:01". A third digit is
    // left over and fails the next separator test or, after the last byte, the length test.
    while (at < text.size() && digits < 2 && std::isxdigit(static_cast<unsigned char>(text[at]))) {
      value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, text[at]), nullptr, 16));
      ++at;
      ++digits;
    }
    if (digits == 0) return false;
    (*mac)[i] = static_cast<uint8_t>(value);
  }
  return at == text.size();
}

bool IsStandardOutput(const std::string& path) {
  if (path == "-") return true;
  struct stat file {
  }, out{};
  return stat(path.c_str(), &file) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
         file.st_dev == out.st_dev && file.st_ino == out.st_ino;
}

std::string MacText(const uint8_t* mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

void AddPidOption(CLI::App& command, std::vector<uint16_t>& pids, const char* help) {
  command.add_option("--pid", pids, help)
      ->type_name("P[,P...]")
      ->delimiter(',')
      ->transform(Within(kLowestDataPid, kHighestDataPid));
}

void AddMacOption(CLI::App& command, sim::MacAddress& mac, const char* help) {
  // This sets the default itself, since default_str below only supplies the help text.
  ParseMac(kDefaultMac, &mac);
  command
      .add_option_function<std::string>(
          "--mac", [&mac](const std::string& text) { ParseMac(text, &mac); }, help)
      ->type_name("MAC")
      ->default_str(kDefaultMac)
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            sim::MacAddress probe{};
            return ParseMac(text, &probe)
                       ? std::string()
                       : "'" + text + "' is not a MAC address like " + kDefaultMac;
          },
          "MAC"));
}

}  // namespace kvdise::cli

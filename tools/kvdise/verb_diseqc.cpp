// kvdise diseqc: the LNB settings command and DiSEqC messages.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "kvdise/kvdise.h"
#include "receiver_facts.h"
#include "receivers.h"

namespace kvdise::cli {
namespace {

// Filled by the parser before one of the Send functions runs. Those functions index the vectors
// without testing their size, relying on the counts that DefineDiseqc sets with expected(): four,
// three or four, and seven.
struct DiseqcOptions {
  std::vector<uint32_t> lnb;      // SetDiseCom1's four values
  std::vector<uint32_t> message;  // framing, address, command[, data]
  std::vector<uint32_t> bdaLnb;   // epSetBDALNB's seven fields
  uint32_t port = 0;
  bool horizontal = false;
  bool highBand = false;
};

// What the BDA tuner's driver last took through the tunnel: the LNB record.
void ShowLastLnbRecord() {
  // An empty record means there is nothing to show, so not even the heading is printed.
  const std::vector<uint8_t> record = TunnelLnbRecord();
  if (record.empty()) return;
  std::printf("tunnel received the LNB record:");
  for (uint8_t b : record) std::printf(" %02X", b);
  std::printf("\n");
}

// What the controller of the open receiver last took, where it can be seen.
void ShowLastPacket() {
  // A BDA receiver is looked at through its tunnel record, any other through its controller's
  // packets, of which only the newest is printed.
  if (BdaReceiverOpen()) return ShowLastLnbRecord();
  const std::vector<std::vector<uint8_t>> packets = ControllerPackets();
  if (packets.empty()) return;
  std::printf("controller received:");
  for (uint8_t b : packets.back()) std::printf(" %02X", b);
  std::printf("\n");
}

// Turns the library's result, where 0 is success, into an exit status. The packet is shown only on
// success, because after a failure the last one seen could belong to an earlier command.
int Report(const char* call, uint32_t result) {
  std::printf("%s: %u (%s)\n", call, result, result == 0 ? "accepted" : "failed");
  if (result == 0) ShowLastPacket();
  return result == 0 ? kExitOk : kExitFailed;
}

// SetDiseCom1 and SetDiseCom2 speak to a legacy receiver's controller.
int ReportLegacy(const char* call, uint32_t result) {
  // The result line is printed first and the hint follows it. The hint appears only when the call
  // failed and the open receiver is a BDA one, and it does not change the exit status.
  const int code = Report(call, result);
  if (result != 0 && BdaReceiverOpen()) {
    std::printf("a BDA receiver takes its LNB settings as one record: 'kvdise diseqc bda-lnb'\n");
  }
  return code;
}

// Opens the receiver for SetDiseCom1 or SetDiseCom2; false, with a message,
// when it is not open or has no DiSEqC.
bool OpenLegacyDiseqc() {
  if (!OpenSelectedReceiver()) return false;
  if (OpenReceiverHasDiseqc()) return true;
  NoDiseqc();
  return false;
}

int SendLnb(const DiseqcOptions& o) {
  if (!OpenLegacyDiseqc()) return kExitFailed;
  const auto& n = o.lnb;
  char call[96];
  std::snprintf(call, sizeof call, "SetDiseCom1(%u, %u, %u, %u)", n[0], n[1], n[2], n[3]);
  return ReportLegacy(call, SetDiseCom1(n[0], n[1], n[2], n[3]));
}

int SendMessage(const DiseqcOptions& o) {
  if (!OpenLegacyDiseqc()) return kExitFailed;
  std::vector<uint32_t> n = o.message;
  if (n.size() == 3) n.push_back(0);
  char call[96];
  std::snprintf(call, sizeof call, "SetDiseCom2(0x%02X, 0x%02X, 0x%02X, 0x%02X)", n[0], n[1], n[2],
                n[3]);
  return ReportLegacy(call, SetDiseCom2(n[0], n[1], n[2], n[3]));
}

int SendPort(const DiseqcOptions& o) {
  if (!OpenLegacyDiseqc()) return kExitFailed;
  // The committed-switch message: port, polarisation and band in one data byte.
  const uint32_t data = 0xF0 + 4 * (o.port - 1) + (o.horizontal ? 2 : 0) + (o.highBand ? 1 : 0);
  char call[96];
  std::snprintf(call, sizeof call, "SetDiseCom2(0xE0, 0x10, 0x38, 0x%02X)", data);
  return ReportLegacy(call, SetDiseCom2(0xE0, 0x10, 0x38, data));
}

int SendBdaLnb(const DiseqcOptions& o) {
  const auto& n = o.bdaLnb;
  // The parser allows 32 bits for all seven fields, but these four are narrowed to bytes in the
  // call below, where 256 would silently become 0. The check comes before the receiver is opened,
  // so a usage error does not touch it.
  for (size_t i : {0, 1, 5, 6}) {
    if (n[i] > 0xFF) {
      return UsageError("diseqc bda-lnb: field " + std::to_string(i + 1) + " is a byte; " +
                        std::to_string(n[i]) + " is outside 0-255");
    }
  }
  if (!OpenSelectedReceiver()) return kExitFailed;
  char call[128];
  std::snprintf(call, sizeof call, "epSetBDALNB(%u, %u, 0x%X, 0x%X, 0x%X, %u, %u)", n[0], n[1],
                n[2], n[3], n[4], n[5], n[6]);
  const uint32_t result =
      epSetBDALNB(static_cast<uint8_t>(n[0]), static_cast<uint8_t>(n[1]), n[2], n[3], n[4],
                  static_cast<uint8_t>(n[5]), static_cast<uint8_t>(n[6]));
  const int code = Report(call, result);
  // The reverse of the hint in ReportLegacy: here a failure is explained when the open receiver is
  // not a BDA one.
  if (result != 0 && !BdaReceiverOpen()) std::printf("the open receiver is not a BDA receiver\n");
  return code;
}

Action DefineDiseqc(CLI::App& command) {
  auto o = std::make_shared<DiseqcOptions>();
  // Exactly one subcommand must be given; the action returned below depends on it.
  command.require_subcommand(1, 1);
  CLI::App* lnb = command.add_subcommand("lnb", "SetDiseCom1: the LNB settings command");
  lnb->add_option("values", o->lnb, "P1 P2 P3 P4, each 0 or 1 (only zero or not matters)")
      ->required()
      ->expected(4)
      ->transform(Within(0, 1));
  CLI::App* message =
      command.add_subcommand("message", "SetDiseCom2: a DiSEqC message of 3 or 4 bytes");
  message
      ->add_option("bytes", o->message,
                   "FRAMING ADDRESS COMMAND [DATA], bytes 0-255 (0x.. allowed)")
      ->required()
      ->expected(3, 4)
      ->transform(Within(0, 255));
  CLI::App* port = command.add_subcommand("port", "the committed-switch message for a switch port");
  port->add_option("port", o->port, "switch port 1-4")->required()->transform(Within(1, 4));
  port->add_flag("--horizontal", o->horizontal, "horizontal polarisation");
  port->add_flag("--high-band", o->highBand, "high band (22 kHz tone)");
  CLI::App* bdaLnb = command.add_subcommand(
      "bda-lnb", "epSetBDALNB: the LNB record of a BDA receiver, through its tunnel (sent twice)");
  bdaLnb
      ->add_option("fields", o->bdaLnb,
                   "B1 B2 W3 W4 W5 B6 B7: bytes (0-255) at offsets 0, 1, 16, 17 and 32-bit "
                   "words at 4, 8, 12 of the 20-byte record, as the driver defines them")
      ->required()
      ->expected(7)
      ->transform(Within(0, 0xFFFFFFFFLL));
  // Registered on each subcommand and on the command itself, so the receiver options may stand
  // before or after the subcommand's name.
  for (CLI::App* sub : {lnb, message, port, bdaLnb}) AddReceiverOptions(*sub);
  AddReceiverOptions(command);
  // The action runs after parsing, when DefineDiseqc has returned, so it shares ownership of the
  // options. `port` needs no test: with exactly one subcommand required, it is the one left when
  // the other three were not parsed.
  return [o, lnb, message, bdaLnb] {
    if (lnb->parsed()) return SendLnb(*o);
    if (message->parsed()) return SendMessage(*o);
    if (bdaLnb->parsed()) return SendBdaLnb(*o);
    return SendPort(*o);
  };
}

const VerbRegistrar kDiseqc({"diseqc", "LNB settings and DiSEqC switch commands", DefineDiseqc});

}  // namespace
}  // namespace kvdise::cli

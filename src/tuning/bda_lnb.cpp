/*
 * Packs LNB settings into a fixed-size byte record and passes such a record to the connected BDA
 * receiver.
 */
#include "tuning/bda_lnb.h"

#include "bda/bda_receiver.h"
#include "device/connection.h"

namespace kvdise::tuning {

namespace {
void PutU32(BdaLnbRecord& record, size_t at, uint32_t value) {
  // Shifting gives the low byte first whatever the host's byte order: 0x01020304 is stored as 04
  // 03 02 01.
  for (size_t i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

BdaLnbRecord BuildBdaLnbRecord(uint8_t first, uint8_t second, uint32_t third, uint32_t fourth,
                               uint32_t fifth, uint8_t sixth, uint8_t seventh) {
  // Zeroed because bytes 2, 3, 18 and 19 are filled by no argument.
  BdaLnbRecord record{};
  record[0] = first;
  record[1] = second;
  PutU32(record, 4, third);
  PutU32(record, 8, fourth);
  PutU32(record, 12, fifth);
  record[16] = sixth;
  record[17] = seventh;
  return record;
}

uint32_t SetBdaLnb(const uint8_t* record) {
  bda::BdaReceiver* receiver = device::g_connection.bdaReceiver;
  // Tested before the record, so a null record without a receiver gives 1, not E_FAIL.
  if (device::g_connection.currentFamily != device::kFamilyBda || receiver == nullptr) return 1;
  if (record == nullptr) return static_cast<uint32_t>(platform::hr::kFail);
  receiver->TunnelLnbSettings(record);  // the first answer is not looked at
  return static_cast<uint32_t>(receiver->TunnelLnbSettings(record));
}

}  // namespace kvdise::tuning

// LNB settings for a BDA receiver: one 20-byte record through the vendor
// property tunnel.
#pragma once

#include <array>
#include <cstdint>

namespace kvdise::tuning {

inline constexpr uint32_t kBdaLnbRecordSize = 20;
using BdaLnbRecord = std::array<uint8_t, kBdaLnbRecordSize>;

// The record from epSetBDALNB's seven arguments, in order (little-endian):
// bytes 0 and 1, 4-7, 8-11, 12-15, 16 and 17; the rest 0.
BdaLnbRecord BuildBdaLnbRecord(uint8_t first, uint8_t second, uint32_t third, uint32_t fourth,
                               uint32_t fifth, uint8_t sixth, uint8_t seventh);

// 1 when the current family is not 3 or there is no BdaReceiver; else the
// record goes twice and the second request's status is returned (0 or E_FAIL).
uint32_t SetBdaLnb(const uint8_t* record);

}  // namespace kvdise::tuning

// CRC_32 of MPEG-2 sections (ISO/IEC 13818-1, Annex A): polynomial
// 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final inversion.
// Over a whole section including its CRC_32 field the result is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvdise::reception {

uint32_t Crc32Mpeg2(const uint8_t* bytes, size_t size);

// The same CRC, and the `size` bytes copied to `copy` (which must not overlap
// them): where the CPU allows, a short section is stored from the registers
// the CRC reads it into, so a datagram is read once on its way to a frame.
uint32_t Crc32Mpeg2AndCopy(const uint8_t* bytes, size_t size, uint8_t* copy);

}  // namespace kvdise::reception

namespace kvdise::reception {

// The same CRC by table only (the reference the fast form is tested against).
uint32_t Crc32Mpeg2Table(const uint8_t* bytes, size_t size);

// The forms this CPU runs (the table form, then each folding form its
// features allow, the one Crc32Mpeg2 uses last), and the CRC by one of them:
// for checking every form, not only the fastest.
size_t Crc32Mpeg2FormCount();
uint32_t Crc32Mpeg2ByForm(size_t form, const uint8_t* bytes, size_t size);
uint32_t Crc32Mpeg2AndCopyByForm(size_t form, const uint8_t* bytes, size_t size, uint8_t* copy);

}  // namespace kvdise::reception

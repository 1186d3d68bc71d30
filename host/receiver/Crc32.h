#pragma once
// CRC_32 of PSI sections (ISO/IEC 13818-1 Annex A): polynomial 0x04C11DB7,
// initial value 0xFFFFFFFF, no reflection, no final inversion. A whole
// section including its CRC_32 field gives 0.

#include <cstddef>
#include <cstdint>

std::uint32_t crc32Mpeg(const std::uint8_t* data, std::size_t size);

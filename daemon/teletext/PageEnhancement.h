#pragma once
// Packets X/26 of the wanted page (ETS 300 706 12.3): the characters that
// their triplets place on rows 1 to 23 at Level 1.5, those of the G2 set
// and the G0 letters with a diacritical mark, where the rows themselves can
// only carry the national option subset.

#include "teletext/RingPage.h"

#include <cstdint>

constexpr int kDesignationCodes = 16;
constexpr int kTripletsPerPacket = 13;

class PageEnhancement {
public:
    // Nothing received: no character placed.
    void clear();
    // Packet X/26: its 40 data bytes as they travel, the designation code
    // (Hamming 8/4) and 13 triplets (Hamming 24/18). A packet whose
    // designation code is uncorrectable is dropped; a later packet of the
    // same designation code replaces an earlier one.
    void store(const std::uint8_t* data);
    // The characters placed: placed[row index x 40 + column] (row index 0
    // holding row 1), Unicode, 0 where the row's own character stands.
    // False, placed untouched, when there are none.
    bool apply(std::uint16_t* placed) const;

private:
    // Each triplet's 18 bits, -1 where it was uncorrectable.
    std::int32_t triplets_[kDesignationCodes][kTripletsPerPacket] = {};
    std::uint16_t received_ = 0;  // bit d: designation code d came
};

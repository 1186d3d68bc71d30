#pragma once
// Assembly of the wanted teletext page from the packets of all eight
// magazines (ETS 300 706 level 1: the page header X/0 and rows X/1 to X/23).
// Runs on the teletext reader thread only.

#include "common/TimeStamp.h"
#include "teletext/PageEnhancement.h"
#include "teletext/RingPage.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t kDataUnitSize = 46;   // data_unit_id, length, 44 bytes
constexpr std::uint8_t kDataUnitLength = 0x2C;
constexpr std::uint8_t kDataUnitEbuTeletext = 0x02;          // non-subtitle data
constexpr std::uint8_t kDataUnitEbuTeletextSubtitle = 0x03;  // subtitle data

// Per magazine (1 to 8), the page its last header announced, in the form of
// txtWantedPage (magazine x 256 + two BCD digits); -1 when unknown.
extern int magazinePages[9];
// The page being assembled: 23 rows of 40 characters, row i holding packet i + 1.
extern std::uint8_t workPage[kPageBytes];
// Its packets X/26, kept and erased with its rows.
extern PageEnhancement workEnhancement;

// Starts a new assembly for txtWantedPage: workPage to spaces, every
// magazine unknown.
void resetPageDecoder();

// One teletext data unit (EN 300 472 4.3: data_unit_id 0x02 or 0x03, length
// 0x2C) with the PTS it came with. A unit shorter than 46 bytes is ignored.
void handleDataUnit(const std::uint8_t* unit, std::size_t size, TimeStamp pts);

// Where pages are published: stampPage unless a test puts its own receiver.
// placed: the characters packet X/26 places on the page (920 entries, as
// PageEnhancement::apply gives them), nullptr when it places none.
using PagePublisher = void (*)(const std::uint8_t* page, const std::uint16_t* placed, TimeStamp pts);
void setPagePublisher(PagePublisher publisher);

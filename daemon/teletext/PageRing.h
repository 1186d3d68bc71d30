#pragma once
// The timed ring of teletext page versions and their presentation.

#include "common/TimeStamp.h"

#include <cstdint>

// Offset between presentation times and the STC, used for pages whose PTS
// cannot be believed; replaced by every believable PTS.
extern std::int64_t txtTimeOffset;

// A PTS is believed from 5000 ticks behind the STC to 900000 ahead of it.
constexpr std::int64_t kPtsBehindLimit = 5000;
constexpr std::int64_t kPtsAheadLimit = 900000;
// A page is due from 1000 ticks ahead of its time on, or at once when its
// time lies implausibly far ahead.
constexpr std::int64_t kDueWindow = 1000;

// Gives a published page version (920 bytes, and the characters packet X/26
// places on it, or nullptr) its presentation time and adds it to the ring of
// appInstance.
void stampPage(const std::uint8_t* page, TimeStamp pts, const std::uint16_t* placed = nullptr);
// Presents every due page of appInstance's ring, then redraws its rows.
void presentPages();
// While DVB lines wait under the host GUI for their clear, the reader looks
// at the screen this often.
constexpr int kHeldBackCheckMs = 20;
// How long the reader may wait for data before presentPages has something
// to do: 0 when the ring's next page is due, the milliseconds until it falls
// due (rounded up), at most limitMs (kHeldBackCheckMs while DVB lines are
// held back).
int millisecondsUntilDuePage(int limitMs);
// Logs a 23 x 40 page, one line per row.
void dumpPage(const std::uint8_t* page);

// The subtitle text of one 40-character row into text (at least 41 bytes):
// 1 with the text, 0 when the row has no double-height code (no subtitle
// row), -1 when it has one but no boxed text. firstColumn, when given,
// becomes the column of the text's first character.
int extractSubtitleText(const std::uint8_t* row, char* text, int* firstColumn = nullptr);

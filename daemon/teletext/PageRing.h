#pragma once
// The timing of teletext page versions, and the subtitle text of a row.

#include "common/TimeStamp.h"

#include <cstdint>

// A PTS is believed from 5000 ticks behind the STC to 900000 ahead of it.
constexpr std::int64_t kPtsBehindLimit = 5000;
constexpr std::int64_t kPtsAheadLimit = 900000;
// A page is due from 1000 ticks ahead of its time on, or at once when its
// time lies implausibly far ahead: more than kPtsAheadLimit, the longest
// delay a PTS or the recording delay (10 s) can give it.
constexpr std::int64_t kDueWindow = 1000;

// Logs a 23 x 40 page, one line per row.
void dumpPage(const std::uint8_t* page);

// The subtitle text of one 40-character row into text (at least 41 bytes):
// 1 with the text, 0 when the row has no double-height code (no subtitle
// row), -1 when it has one but no boxed text. firstColumn, when given,
// becomes the column of the text's first character.
int extractSubtitleText(const std::uint8_t* row, char* text, int* firstColumn = nullptr);

#pragma once
// Subtitle pages as a broadcaster sends them (ETS 300 706 9.3.1, EN 300 472):
// a page header with the erase bit (C4), the subtitle bit (C6) and the
// national option bits (C12 to C14), the packets X/26 that place the
// characters the national option subset lacks (12.3), then the lines of a
// subtitle as double-height boxed rows at the bottom of the page, each line
// on every second row ending with row 22, and a time-filling header (page FF
// of the magazine) that ends the page's transmission.

#include "host/receiver/NationalCharset.h"
#include "host/receiver/TeletextCoding.h"

#include <string>
#include <vector>

struct TeletextPageAddress {
    int magazine = 8;     // 1 to 8
    int pageNumber = 0x88; // two digits, BCD as shown ("888" is 0x88)
    int page() const { return magazine << 8 | pageNumber; }  // 0x888
};

// At most this many characters fit in a boxed row (with the double-height,
// two start-box and two end-box codes); longer lines are wrapped.
constexpr std::size_t kMaxRowText = 35;
// Rows 2 to 22: eleven double-height lines.
constexpr std::size_t kMaxSubtitleLines = 11;

// A row of 40 codes: double height, start box twice, the text, end box twice,
// centred with spaces; a colour other than 7 (white) puts its alpha colour
// code before them, and the text keeps at most kMaxRowText - 1 characters
// then. textColumn, when given, becomes the column of the text's first code.
std::string subtitleRow(const std::string& text, std::size_t* textColumn = nullptr, int colour = 7);

// At most this many triplets fit in the sixteen packets X/26 of a page.
constexpr std::size_t kMaxTriplets = 16 * 13;

// Wraps one line of text at spaces to rows of at most kMaxRowText
// characters (a word longer than that is cut).
std::vector<std::u32string> wrapLine(const std::u32string& line, std::size_t width = kMaxRowText);

// The data units of one showing of the page: header with erase bit, the
// packets X/26 of the lines' placed characters (as many as kMaxTriplets
// allows; the characters beyond are added to missing, when given), the rows
// (none for a blank page), the time-filling header.
std::vector<DataUnit> subtitlePageUnits(const TeletextPageAddress& address, const NationalSubset& subset,
                                        const std::vector<CodedText>& codedLines, std::u32string* missing = nullptr);

// The lines of a cue (UTF-8) as teletext codes of the subset, wrapped; at
// most kMaxSubtitleLines (the last lines are kept: they are nearest the
// bottom, where a viewer reads first). colours, when given, holds the
// teletext colour of each line, which its rows take.
std::vector<CodedText> codeSubtitleLines(const std::vector<std::string>& utf8Lines, const NationalSubset& subset,
                                         const std::vector<int>& colours = {});

// One showing of an ordinary page of the service (not a subtitle page): the
// header with the erase bit, then rows 1 to 23 of text, as non-subtitle data.
std::vector<DataUnit> servicePageUnits(const TeletextPageAddress& address);

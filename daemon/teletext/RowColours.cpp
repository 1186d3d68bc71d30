/*
 * Carries one running colour across a row's 40 cells, left to right.
 */
#include "teletext/RowColours.h"

#include "teletext/RingPage.h"

namespace {

constexpr std::uint8_t kWhite = 7;
constexpr std::uint8_t kLastAlphaColour = 0x07;

}  // namespace

void rowForegroundColours(const std::uint8_t* row, std::uint8_t* colours)
{
    std::uint8_t colour = kWhite;
    for (int i = 0; i < kPageColumns; ++i) {
        colours[i] = colour;
        // The byte is unsigned, so one comparison covers 0 to 7, and the code itself is the
        // colour.
        if (row[i] <= kLastAlphaColour)
            colour = row[i];
    }
}

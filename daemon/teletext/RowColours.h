#pragma once
// The foreground colours of a teletext row as its spacing attributes give
// them (ETS 300 706 12.2).

#include <cstdint>

// For each of the row's 40 cells (7-bit codes, parity removed) its
// foreground colour, 0 (black) to 7 (white): white at the row's start; an
// alpha colour code (0x00 to 0x07) sets its colour from the next cell on
// ("set-after"), so that the code's own cell keeps the colour before it.
void rowForegroundColours(const std::uint8_t* row, std::uint8_t* colours);

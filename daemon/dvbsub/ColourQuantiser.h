#pragma once
// A few colours to stand for many: a median cut over the colours in use,
// each weighted by the pixels that show it (in its variance-based form: the
// box whose colours lie furthest from their mean is cut at that mean along
// its widest component), refined by a few rounds of k-means. Integer
// arithmetic throughout; the work is bounded by the number of colours times
// the colours chosen times the rounds.
//
// Colours mostly see-through (transparency 128 or more) and colours mostly
// opaque are never mixed: each kind gets colours of its own, and a colour is
// drawn in the nearest of its kind, so that no pixel that lets the picture
// through turns into one that covers it, or the other way round.

#include "dvbsub/SubtitleDecoder.h"

#include <cstdint>
#include <vector>

struct WeightedColour {
    ClutColour colour = 0;
    std::uint64_t pixels = 0;  // at least 1
};

// Rounds of k-means after the median cut, at most (fewer when the colours
// stop moving). Each costs an assignment of every colour, on the display
// set's path; further rounds move the colours of made test displays by
// less than a level.
constexpr int kQuantiserRounds = 4;

// The colours chosen, and for each colour given the index of the chosen
// one it is drawn in: the nearest of its kind (squared distance of red,
// green, blue and transparency; the first of equally near ones).
struct QuantisedColours {
    std::vector<ClutColour> palette;
    std::vector<int> paletteIndex;
};

// At most count colours for the colours given, which are all different: the
// colours themselves, in their order, when they are no more than count.
QuantisedColours subtitle_quantise_colours(const std::vector<WeightedColour>& colours, int count);

// The sharing of the 16 DVB colour slots among the regions drawn together.
//
// The regions count the pixels of each code as they are painted, so that no
// pixel is looked at here.

#include "dvbsub/ColourAllocation.h"

#include "dvbsub/ColourQuantiser.h"

#include <algorithm>

namespace {

bool transparent(ClutColour c)
{
    return (c & 0xFF) == 0xFF;
}

bool mayHold(const SubtitleRegion& region, int code)
{
    return region.codeCount[static_cast<std::size_t>(code)] != 0;
}

int entries(int depth)
{
    return depth == 1 ? 4 : depth == 2 ? 16 : 256;
}

struct Candidate {
    ClutColour colour = 0;
    std::uint64_t pixels = 0;  // how many pixels show it (counted only when needed)
    int value = 0;             // the pixel value it is drawn in, once known
};

// The colours found so far, told apart through an open-addressing table
// of their indices (plus one; 0 is an empty slot), kept at most half full.
class ColourIndex {
public:
    explicit ColourIndex(std::vector<Candidate>& found) : found_(found), slots_(64, 0) {}

    // The index of the colour among those found; a new one is appended.
    int indexOf(ClutColour c)
    {
        std::size_t at = slotOf(c);
        while (slots_[at] != 0) {
            const std::size_t k = static_cast<std::size_t>(slots_[at] - 1);
            if (found_[k].colour == c)
                return static_cast<int>(k);
            at = (at + 1) & (slots_.size() - 1);
        }
        found_.push_back({c, 0, 0});
        slots_[at] = static_cast<std::int32_t>(found_.size());
        if (2 * found_.size() > slots_.size())
            grow();
        return static_cast<int>(found_.size()) - 1;
    }

private:
    std::size_t slotOf(ClutColour c) const
    {
        return static_cast<std::size_t>((c * 0x9E3779B1u) >> 8) & (slots_.size() - 1);
    }
    void grow()
    {
        std::vector<std::int32_t>(slots_.size() * 2, 0).swap(slots_);
        for (std::size_t k = 0; k < found_.size(); ++k) {
            std::size_t at = slotOf(found_[k].colour);
            while (slots_[at] != 0)
                at = (at + 1) & (slots_.size() - 1);
            slots_[at] = static_cast<std::int32_t>(k + 1);
        }
    }

    std::vector<Candidate>& found_;
    std::vector<std::int32_t> slots_;
};

// The colours in use, in order of first appearance, each once; with each
// region's codes the index of their colour among them (-1 for a code that
// shows nothing).
std::vector<Candidate> coloursInUse(const std::vector<RegionColours>& regions,
                                    std::vector<std::array<std::int16_t, 256>>& colourOf)
{
    std::vector<Candidate> found;
    ColourIndex index(found);
    colourOf.resize(regions.size());
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const RegionColours& region = regions[r];
        const int n = entries(region.region->region_depth);
        for (int code = 0; code < n; ++code) {
            std::int16_t& k = colourOf[r][static_cast<std::size_t>(code)];
            k = -1;
            const ClutColour c = region.clut[code];
            if (mayHold(*region.region, code) && !transparent(c))
                k = static_cast<std::int16_t>(index.indexOf(c));
        }
    }
    return found;
}

void countPixels(const std::vector<RegionColours>& regions, const std::vector<std::array<std::int16_t, 256>>& colourOf,
                 std::vector<Candidate>& found)
{
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const int n = entries(regions[r].region->region_depth);
        for (int code = 0; code < n; ++code) {
            const int k = colourOf[r][static_cast<std::size_t>(code)];
            if (k >= 0)
                found[static_cast<std::size_t>(k)].pixels += regions[r].region->codeCount[static_cast<std::size_t>(code)];
        }
    }
}

}  // namespace

ColourSlots subtitle_allocate_colours(std::vector<RegionColours>& regions)
{
    std::vector<std::array<std::int16_t, 256>> colourOf;
    std::vector<Candidate> found = coloursInUse(regions, colourOf);
    // The slots go to the colours in order of first appearance, or, when
    // there are more than they hold, to colours a quantiser chooses for
    // them by the pixels painted in each.
    ColourSlots slots;
    if (found.size() <= static_cast<std::size_t>(kColourSlots)) {
        slots.used = static_cast<int>(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            slots.colours[i] = found[i].colour;
            found[i].value = kFirstColourSlot + static_cast<int>(i);
        }
    } else {
        countPixels(regions, colourOf, found);
        std::vector<WeightedColour> weighted;
        weighted.reserve(found.size());
        for (const Candidate& k : found)
            weighted.push_back({k.colour, std::max<std::uint64_t>(1, k.pixels)});
        const QuantisedColours chosen = subtitle_quantise_colours(weighted, kColourSlots);
        slots.used = static_cast<int>(chosen.palette.size());
        std::copy(chosen.palette.begin(), chosen.palette.end(), slots.colours.begin());
        for (std::size_t i = 0; i < found.size(); ++i)
            found[i].value = kFirstColourSlot + chosen.paletteIndex[i];
    }

    // Every code of every region takes its colour's value.
    for (std::size_t r = 0; r < regions.size(); ++r) {
        RegionColours& region = regions[r];
        region.pixelValue.fill(0);
        const std::size_t n = static_cast<std::size_t>(entries(region.region->region_depth));
        for (std::size_t code = 0; code < n; ++code) {
            const int k = colourOf[r][code];
            if (k >= 0)
                region.pixelValue[code] = static_cast<std::uint8_t>(found[static_cast<std::size_t>(k)].value);
        }
    }
    return slots;
}

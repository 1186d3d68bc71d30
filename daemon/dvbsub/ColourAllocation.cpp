// The sharing of the 16 DVB colour slots among the regions drawn together.
//
// The regions count the pixels of each code as they are painted, so that no
// pixel is looked at here.

#include "dvbsub/ColourAllocation.h"

#include <algorithm>

namespace {

bool transparent(ClutColour c)
{
    return (c & 0xFF) == 0xFF;
}

// Transparency of half or more: mostly the picture shows.
bool seeThrough(ClutColour c)
{
    return (c & 0xFF) >= 128;
}

bool mayHold(const SubtitleRegion& region, int code)
{
    return region.codeCount[static_cast<std::size_t>(code)] != 0;
}

int entries(int depth)
{
    return depth == 1 ? 4 : depth == 2 ? 16 : 256;
}

// Squared distance of two colours, transparency counted like a colour.
std::uint32_t distance(ClutColour a, ClutColour b)
{
    std::uint32_t sum = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += static_cast<std::uint32_t>(d * d);
    }
    return sum;
}

struct Candidate {
    ClutColour colour = 0;
    std::uint64_t pixels = 0;  // how many pixels show it (counted only when needed)
    int first = 0;             // order of first appearance
};

// The colours in use, in order of first appearance.
std::vector<Candidate> coloursInUse(const std::vector<RegionColours>& regions)
{
    std::vector<Candidate> found;
    for (const RegionColours& r : regions) {
        const int n = entries(r.region->region_depth);
        for (int code = 0; code < n; ++code) {
            if (!mayHold(*r.region, code))
                continue;
            const ClutColour c = r.clut[code];
            if (transparent(c))
                continue;
            const bool known = std::any_of(found.begin(), found.end(), [c](const Candidate& k) { return k.colour == c; });
            if (!known)
                found.push_back({c, 0, static_cast<int>(found.size())});
        }
    }
    return found;
}

void countPixels(const std::vector<RegionColours>& regions, std::vector<Candidate>& found)
{
    for (const RegionColours& r : regions) {
        const int n = entries(r.region->region_depth);
        for (int code = 0; code < n; ++code) {
            const std::uint32_t pixels = r.region->codeCount[static_cast<std::size_t>(code)];
            if (pixels == 0)
                continue;
            for (Candidate& k : found)
                if (k.colour == r.clut[code])
                    k.pixels += pixels;
        }
    }
}

}  // namespace

ColourSlots subtitle_allocate_colours(std::vector<RegionColours>& regions)
{
    std::vector<Candidate> found = coloursInUse(regions);
    if (found.size() > static_cast<std::size_t>(kColourSlots)) {
        // The slots go to the colours most pixels were painted in.
        countPixels(regions, found);
        std::stable_sort(found.begin(), found.end(),
                         [](const Candidate& a, const Candidate& b) { return a.pixels > b.pixels; });
    }

    ColourSlots slots;
    slots.used = static_cast<int>(std::min<std::size_t>(found.size(), kColourSlots));
    for (int i = 0; i < slots.used; ++i)
        slots.colours[static_cast<std::size_t>(i)] = found[static_cast<std::size_t>(i)].colour;

    for (RegionColours& r : regions) {
        r.pixelValue.fill(0);
        const int n = entries(r.region->region_depth);
        for (int code = 0; code < n; ++code) {
            const ClutColour c = r.clut[code];
            if (!mayHold(*r.region, code) || transparent(c))
                continue;
            // The nearest slot that shows as much of the picture through
            // (half transparent or more, or less); a colour mostly see-through
            // with no such slot leaves the picture.
            int best = -1;
            std::uint32_t bestDistance = 0;
            for (int i = 0; i < slots.used; ++i) {
                const ClutColour slot = slots.colours[static_cast<std::size_t>(i)];
                if (seeThrough(slot) != seeThrough(c))
                    continue;
                const std::uint32_t d = distance(c, slot);
                if (best < 0 || d < bestDistance) {
                    best = i;
                    bestDistance = d;
                }
            }
            if (best < 0 && !seeThrough(c)) {
                for (int i = 0; i < slots.used; ++i) {
                    const std::uint32_t d = distance(c, slots.colours[static_cast<std::size_t>(i)]);
                    if (best < 0 || d < bestDistance) {
                        best = i;
                        bestDistance = d;
                    }
                }
            }
            if (best >= 0)
                r.pixelValue[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(kFirstColourSlot + best);
        }
    }
    return slots;
}

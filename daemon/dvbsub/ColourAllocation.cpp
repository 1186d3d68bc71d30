// The sharing of the 16 DVB colour slots among the regions drawn together.
//
// The regions count the pixels of each code as they are painted, so that no
// pixel is looked at here.

#include "dvbsub/ColourAllocation.h"

#include <algorithm>
#include <unordered_map>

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
    int value = 0;             // the pixel value it is drawn in, once known
};

// Up to this many colours are told apart by looking through those found;
// beyond, through a hash map of them.
constexpr std::size_t kLinearSearch = 32;

// The colours in use, in order of first appearance, each once; with each
// region's codes the index of their colour among them (-1 for a code that
// shows nothing).
std::vector<Candidate> coloursInUse(const std::vector<RegionColours>& regions,
                                    std::vector<std::array<std::int16_t, 256>>& colourOf)
{
    std::vector<Candidate> found;
    std::unordered_map<ClutColour, int> known;
    const auto indexOf = [&found, &known](ClutColour c) {
        if (found.size() <= kLinearSearch) {
            for (std::size_t k = 0; k < found.size(); ++k)
                if (found[k].colour == c)
                    return static_cast<int>(k);
        } else {
            if (known.empty())
                for (std::size_t k = 0; k < found.size(); ++k)
                    known.emplace(found[k].colour, static_cast<int>(k));
            const auto at = known.find(c);
            if (at != known.end())
                return at->second;
            known.emplace(c, static_cast<int>(found.size()));
        }
        found.push_back({c, 0, static_cast<int>(found.size()), 0});
        return static_cast<int>(found.size()) - 1;
    };
    colourOf.resize(regions.size());
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const RegionColours& region = regions[r];
        const int n = entries(region.region->region_depth);
        for (int code = 0; code < n; ++code) {
            std::int16_t& k = colourOf[r][static_cast<std::size_t>(code)];
            k = -1;
            const ClutColour c = region.clut[code];
            if (mayHold(*region.region, code) && !transparent(c))
                k = static_cast<std::int16_t>(indexOf(c));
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

// The slot a colour is drawn in: the nearest that shows as much of the
// picture through (half transparent or more, or less); a colour mostly
// see-through with no such slot leaves the picture (-1).
int nearestSlot(ClutColour c, const ColourSlots& slots)
{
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
    return best;
}

}  // namespace

ColourSlots subtitle_allocate_colours(std::vector<RegionColours>& regions)
{
    std::vector<std::array<std::int16_t, 256>> colourOf;
    std::vector<Candidate> found = coloursInUse(regions, colourOf);
    // The slots go to the colours in order of first appearance, or, when
    // there are more than they hold, to those most pixels were painted in.
    std::vector<int> byPixels;
    if (found.size() > static_cast<std::size_t>(kColourSlots)) {
        countPixels(regions, colourOf, found);
        byPixels.resize(found.size());
        for (std::size_t k = 0; k < found.size(); ++k)
            byPixels[k] = static_cast<int>(k);
        std::stable_sort(byPixels.begin(), byPixels.end(), [&found](int a, int b) {
            return found[static_cast<std::size_t>(a)].pixels > found[static_cast<std::size_t>(b)].pixels;
        });
    }

    ColourSlots slots;
    slots.used = static_cast<int>(std::min<std::size_t>(found.size(), kColourSlots));
    for (std::size_t i = 0; i < static_cast<std::size_t>(slots.used); ++i)
        slots.colours[i] = found[byPixels.empty() ? i : static_cast<std::size_t>(byPixels[i])].colour;

    // Each distinct colour is matched to its slot once; every code of every
    // region then takes its colour's value.
    for (Candidate& k : found) {
        const int slot = nearestSlot(k.colour, slots);
        k.value = slot < 0 ? 0 : kFirstColourSlot + slot;
    }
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

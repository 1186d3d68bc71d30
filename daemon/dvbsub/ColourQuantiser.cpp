// Median cut and k-means over the colours of a display (ColourQuantiser.h).

#include "dvbsub/ColourQuantiser.h"

#include <algorithm>
#include <array>

namespace {

// A colour taken apart: red, green, blue, transparency.
using Components = std::array<int, 4>;

Components componentsOf(ClutColour c)
{
    return {static_cast<int>(c >> 24), static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
            static_cast<int>(c & 0xFF)};
}

ClutColour colourOf(const Components& v)
{
    return (ClutColour(v[0]) << 24) | (ClutColour(v[1]) << 16) | (ClutColour(v[2]) << 8) | ClutColour(v[3]);
}

// Transparency of half or more: mostly the picture shows.
bool seeThrough(const Components& c)
{
    return c[3] >= 128;
}

struct Item {
    Components c{};
    std::uint64_t w = 0;
    int cluster = 0;
    int source = 0;  // its index among the colours given
};

// The weighted mean of items [begin, end), rounded to the nearest level.
struct Mean {
    Components c{};
    std::uint64_t w = 0;
};

Mean meanOf(const std::vector<Item>& items, std::size_t begin, std::size_t end)
{
    std::array<std::uint64_t, 4> sum{};
    Mean m;
    for (std::size_t i = begin; i < end; ++i) {
        m.w += items[i].w;
        for (std::size_t k = 0; k < 4; ++k)
            sum[k] += items[i].w * static_cast<std::uint64_t>(items[i].c[k]);
    }
    for (std::size_t k = 0; k < 4; ++k)
        m.c[k] = m.w == 0 ? 0 : static_cast<int>((sum[k] + m.w / 2) / m.w);
    return m;
}

// ---- median cut

struct Box {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint64_t weight = 0;
    // Weighted squared distance from the mean, per component, as far as
    // choosing the box and its axis needs it: sum w c^2 - sum w c * mean
    // with the mean truncated (a little above the exact value, never below).
    std::array<std::uint64_t, 4> error{};
    std::uint64_t total() const { return error[0] + error[1] + error[2] + error[3]; }
};

Box makeBox(const std::vector<Item>& items, std::size_t begin, std::size_t end)
{
    Box box;
    box.begin = begin;
    box.end = end;
    std::array<std::uint64_t, 4> sum{};
    std::array<std::uint64_t, 4> squares{};
    for (std::size_t i = begin; i < end; ++i) {
        const Item& item = items[i];
        box.weight += item.w;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint64_t wc = item.w * static_cast<std::uint64_t>(item.c[k]);
            sum[k] += wc;
            squares[k] += wc * static_cast<std::uint64_t>(item.c[k]);
        }
    }
    for (std::size_t k = 0; k < 4; ++k)
        box.error[k] = squares[k] - sum[k] * (sum[k] / box.weight);
    return box;
}

// Splits the box along the component of the largest error at the weighted
// median, into two boxes of at least one colour each.
std::pair<Box, Box> split(std::vector<Item>& items, const Box& box)
{
    const std::size_t axis =
        static_cast<std::size_t>(std::max_element(box.error.begin(), box.error.end()) - box.error.begin());
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(box.begin), items.begin() + static_cast<std::ptrdiff_t>(box.end),
              [axis](const Item& a, const Item& b) {
                  return a.c[axis] != b.c[axis] ? a.c[axis] < b.c[axis] : colourOf(a.c) < colourOf(b.c);
              });
    const std::uint64_t all = box.weight;
    std::uint64_t below = 0;
    std::size_t at = box.begin + 1;
    for (; at < box.end - 1; ++at) {
        below += items[at - 1].w;
        if (2 * below >= all)
            break;
    }
    return {makeBox(items, box.begin, at), makeBox(items, at, box.end)};
}

// Boxes of one kind each: the opaque colours and the see-through ones start
// in boxes of their own.
std::vector<Box> medianCut(std::vector<Item>& items, int count)
{
    const auto firstSeeThrough = std::stable_partition(items.begin(), items.end(),
                                                       [](const Item& item) { return !seeThrough(item.c); });
    const std::size_t opaque = static_cast<std::size_t>(firstSeeThrough - items.begin());
    std::vector<Box> boxes;
    if (opaque > 0)
        boxes.push_back(makeBox(items, 0, opaque));
    if (opaque < items.size())
        boxes.push_back(makeBox(items, opaque, items.size()));
    while (static_cast<int>(boxes.size()) < count) {
        // The box whose colours lie furthest from its mean, weighted.
        std::size_t worst = boxes.size();
        for (std::size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b].end - boxes[b].begin > 1 && (worst == boxes.size() || boxes[b].total() > boxes[worst].total()))
                worst = b;
        if (worst == boxes.size())
            break;
        auto halves = split(items, boxes[worst]);
        boxes[worst] = halves.first;
        boxes.push_back(halves.second);
    }
    return boxes;
}

// ---- k-means

// The nearest centre of the colour's kind, or of all when there is none of
// its kind (the first of equally near ones); -1 for no centre. A centre is
// given up as soon as its distance so far reaches the best one's.
int nearest(const Components& c, const Components* centres, std::size_t count)
{
    int best = -1;
    int bestDistance = 0;
    const bool kind = seeThrough(c);
    for (int pass = 0; pass < 2 && best < 0; ++pass)
        for (std::size_t i = 0; i < count; ++i) {
            const Components& centre = centres[i];
            if (pass == 0 && seeThrough(centre) != kind)
                continue;
            int d = 0;
            std::size_t k = 0;
            for (; k < 4; ++k) {
                d += (c[k] - centre[k]) * (c[k] - centre[k]);
                if (best >= 0 && d >= bestDistance)
                    break;
            }
            if (k == 4) {
                best = static_cast<int>(i);
                bestDistance = d;
            }
        }
    return best;
}

// Moves every centre to the weighted mean of the colours nearest to it
// until none changes its centre; a centre left without colours stays. A
// centre's colours are all of its kind, and so is their mean. Ends with
// every colour at its nearest centre.
void refine(std::vector<Item>& items, std::vector<Components>& centres)
{
    std::vector<std::array<std::uint64_t, 4>> sum(centres.size());
    std::vector<std::uint64_t> weight(centres.size());
    for (int round = 0; round <= kQuantiserRounds; ++round) {
        bool moved = false;
        for (Item& item : items) {
            const int to = nearest(item.c, centres.data(), centres.size());
            moved = moved || to != item.cluster;
            item.cluster = to;
        }
        if (!moved || round == kQuantiserRounds)
            return;
        std::fill(sum.begin(), sum.end(), std::array<std::uint64_t, 4>{});
        std::fill(weight.begin(), weight.end(), 0);
        for (const Item& item : items) {
            const std::size_t i = static_cast<std::size_t>(item.cluster);
            weight[i] += item.w;
            for (std::size_t k = 0; k < 4; ++k)
                sum[i][k] += item.w * static_cast<std::uint64_t>(item.c[k]);
        }
        for (std::size_t i = 0; i < centres.size(); ++i)
            if (weight[i] != 0)
                for (std::size_t k = 0; k < 4; ++k)
                    centres[i][k] = static_cast<int>((sum[i][k] + weight[i] / 2) / weight[i]);
    }
}

// The weights scaled so that they add up to at most 2^32: the sums of
// weighted squares then stay within 64 bits. Every colour keeps a weight.
std::vector<Item> itemsOf(const std::vector<WeightedColour>& colours)
{
    std::uint64_t all = 0;
    for (const WeightedColour& c : colours)
        all += std::min<std::uint64_t>(c.pixels, std::uint64_t(1) << 32);
    int shift = 0;
    while ((all >> shift) > (std::uint64_t(1) << 32) - colours.size())
        ++shift;
    std::vector<Item> items(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        items[i].c = componentsOf(colours[i].colour);
        items[i].source = static_cast<int>(i);
        items[i].w = std::max<std::uint64_t>(1, std::min<std::uint64_t>(colours[i].pixels, std::uint64_t(1) << 32) >> shift);
    }
    return items;
}

}  // namespace

QuantisedColours subtitle_quantise_colours(const std::vector<WeightedColour>& colours, int count)
{
    QuantisedColours out;
    if (count <= 0 || colours.empty())
        return out;
    if (colours.size() <= static_cast<std::size_t>(count)) {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            out.palette.push_back(colours[i].colour);
            out.paletteIndex.push_back(static_cast<int>(i));
        }
        return out;
    }
    std::vector<Item> items = itemsOf(colours);
    const std::vector<Box> boxes = medianCut(items, count);
    std::vector<Components> centres;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        centres.push_back(meanOf(items, boxes[b].begin, boxes[b].end).c);
        for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i)
            items[i].cluster = static_cast<int>(b);
    }
    refine(items, centres);
    for (const Components& c : centres)
        out.palette.push_back(colourOf(c));
    out.paletteIndex.resize(colours.size());
    for (const Item& item : items)
        out.paletteIndex[static_cast<std::size_t>(item.source)] = item.cluster;
    return out;
}

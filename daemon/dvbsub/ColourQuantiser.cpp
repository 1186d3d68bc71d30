// Median cut and k-means over the colours of a display (ColourQuantiser.h).

#include "dvbsub/ColourQuantiser.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The colours chosen at most: the palette lives on the stack.
constexpr std::size_t kMaxChosen = 16;

// A colour to choose for: red, green, blue, transparency, and its weight.
struct Item {
    std::array<std::uint8_t, 4> c{};
    std::uint32_t w = 0;
    std::uint16_t source = 0;  // its index among the colours given
    std::uint8_t cluster = 0;  // the chosen colour it is drawn in
};

// A chosen colour, with its kind (mostly see-through or not).
struct Centre {
    std::array<int, 4> c{};
    bool seeThrough = false;
};

// Transparency of half or more: mostly the picture shows.
bool seeThrough(int transparency)
{
    return transparency >= 128;
}

ClutColour colourOf(const std::array<int, 4>& v)
{
    return (ClutColour(v[0]) << 24) | (ClutColour(v[1]) << 16) | (ClutColour(v[2]) << 8) | ClutColour(v[3]);
}

// ---- median cut

// The weight of a box's colours and their weighted sums and sums of squares
// per component: what its mean and spread follow from, added up or taken
// apart with the colours.
struct Moments {
    std::uint64_t weight = 0;
    std::array<std::uint64_t, 4> sum{};
    std::array<std::uint64_t, 4> squares{};

    void add(const Item& item)
    {
        weight += item.w;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint64_t wc = std::uint64_t(item.w) * item.c[k];
            sum[k] += wc;
            squares[k] += wc * item.c[k];
        }
    }
    // Rounded to the nearest level.
    std::array<int, 4> mean() const
    {
        std::array<int, 4> m{};
        for (std::size_t k = 0; k < 4; ++k)
            m[k] = weight == 0 ? 0 : static_cast<int>((sum[k] + weight / 2) / weight);
        return m;
    }
    Moments minus(const Moments& part) const
    {
        Moments rest;
        rest.weight = weight - part.weight;
        for (std::size_t k = 0; k < 4; ++k) {
            rest.sum[k] = sum[k] - part.sum[k];
            rest.squares[k] = squares[k] - part.squares[k];
        }
        return rest;
    }
};

struct Box {
    std::size_t begin = 0;
    std::size_t end = 0;
    Moments moments;
    // Weighted squared distance from the mean, per component, as far as
    // choosing the box and its axis needs it: sum w c^2 - sum w c * mean
    // with the mean truncated (a little above the exact value, never below).
    std::array<std::uint64_t, 4> error{};
    std::uint64_t total = 0;
};

Box makeBox(std::size_t begin, std::size_t end, const Moments& moments)
{
    Box box;
    box.begin = begin;
    box.end = end;
    box.moments = moments;
    if (end - begin < 2)
        return box;  // one colour: nothing to split
    for (std::size_t k = 0; k < 4; ++k) {
        box.error[k] = moments.squares[k] - moments.sum[k] * (moments.sum[k] / moments.weight);
        box.total += box.error[k];
    }
    return box;
}

Box boxOf(const std::vector<Item>& items, std::size_t begin, std::size_t end)
{
    Moments moments;
    for (std::size_t i = begin; i < end; ++i)
        moments.add(items[i]);
    return makeBox(begin, end, moments);
}

// Splits a box along the component of the largest error at its weighted
// mean: the colours below it stay in its place, the others are a new box
// at the end; each side at least one colour (the component's values
// differ, or its error would be 0).
void split(std::vector<Item>& items, std::vector<Box>& boxes, std::size_t which)
{
    const Box box = boxes[which];
    const std::size_t axis =
        static_cast<std::size_t>(std::max_element(box.error.begin(), box.error.end()) - box.error.begin());
    const std::uint64_t weight = box.moments.weight;
    const std::uint64_t sum = box.moments.sum[axis];
    const auto first = items.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto middle = std::partition(first, items.begin() + static_cast<std::ptrdiff_t>(box.end),
                                       [axis, weight, sum](const Item& item) { return item.c[axis] * weight < sum; });
    const std::size_t at = static_cast<std::size_t>(middle - items.begin());
    Moments below;
    for (std::size_t i = box.begin; i < at; ++i)
        below.add(items[i]);
    boxes[which] = makeBox(box.begin, at, below);
    boxes.push_back(makeBox(at, box.end, box.moments.minus(below)));
}

// Boxes of one kind each: the opaque colours and the see-through ones start
// in boxes of their own.
std::vector<Box> medianCut(std::vector<Item>& items, std::size_t count)
{
    const auto firstSeeThrough =
        std::partition(items.begin(), items.end(), [](const Item& item) { return !seeThrough(item.c[3]); });
    const std::size_t opaque = static_cast<std::size_t>(firstSeeThrough - items.begin());
    std::vector<Box> boxes;
    boxes.reserve(count);
    if (count < 2 || opaque == 0 || opaque == items.size()) {
        boxes.push_back(boxOf(items, 0, items.size()));
    } else {
        boxes.push_back(boxOf(items, 0, opaque));
        boxes.push_back(boxOf(items, opaque, items.size()));
    }
    while (boxes.size() < count) {
        // The box whose colours lie furthest from its mean, weighted.
        std::size_t worst = 0;
        for (std::size_t b = 1; b < boxes.size(); ++b)
            if (boxes[b].total > boxes[worst].total)
                worst = b;
        if (boxes[worst].end - boxes[worst].begin < 2)
            break;  // every box holds one colour
        split(items, boxes, worst);
    }
    return boxes;
}

// ---- k-means

// A colour of another kind than a centre lies this much further from it
// than any colour of its own kind can: it is drawn there only when its
// kind has no centre.
constexpr std::int32_t kOtherKind = 1 << 20;

// Every item at its nearest centre of its kind (squared distance; the
// first of equally near ones). True when one changed its centre. Each item
// starts from the centre it had, so that most centres are given up after a
// component or two.
bool assign(std::vector<Item>& items, const std::array<Centre, kMaxChosen>& centres, std::size_t count)
{
    const auto distance = [&centres](const Item& item, std::size_t j) {
        const std::array<int, 4>& c = centres[j].c;
        const int dr = item.c[0] - c[0], dg = item.c[1] - c[1], db = item.c[2] - c[2], dt = item.c[3] - c[3];
        return dr * dr + dg * dg + db * db + dt * dt + (centres[j].seeThrough != seeThrough(item.c[3]) ? kOtherKind : 0);
    };
    bool moved = false;
    for (Item& item : items) {
        const std::size_t was = item.cluster;
        std::size_t to = was;
        int best = distance(item, was);
        for (std::size_t j = 0; j < count; ++j) {
            if (j == was)
                continue;
            const std::array<int, 4>& c = centres[j].c;
            const int dr = item.c[0] - c[0];
            int d = dr * dr;
            if (d > best)
                continue;
            const int dg = item.c[1] - c[1];
            d += dg * dg;
            if (d > best)
                continue;
            d = distance(item, j);
            // Equally near: the first centre.
            if (d < best || (d == best && j < to)) {
                best = d;
                to = j;
            }
        }
        moved = moved || to != was;
        item.cluster = static_cast<std::uint8_t>(to);
    }
    return moved;
}

// Moves every centre to the weighted mean of the colours nearest to it
// until none changes its centre; a centre left without colours stays. A
// centre's colours are all of its kind, and so is their mean. Ends with
// every colour at its nearest centre.
void refine(std::vector<Item>& items, std::array<Centre, kMaxChosen>& centres, std::size_t count)
{
    for (int round = 0; round <= kQuantiserRounds; ++round) {
        if (!assign(items, centres, count) || round == kQuantiserRounds)
            return;
        std::array<std::array<std::uint64_t, 4>, kMaxChosen> sum{};
        std::array<std::uint64_t, kMaxChosen> weight{};
        for (const Item& item : items) {
            weight[item.cluster] += item.w;
            for (std::size_t k = 0; k < 4; ++k)
                sum[item.cluster][k] += std::uint64_t(item.w) * item.c[k];
        }
        for (std::size_t i = 0; i < count; ++i)
            if (weight[i] != 0)
                for (std::size_t k = 0; k < 4; ++k)
                    centres[i].c[k] = static_cast<int>((sum[i][k] + weight[i] / 2) / weight[i]);
    }
}

// Colours past what an item's index holds are left out (drawn in the
// first colour chosen); no display has as many: its CLUTs hold fewer.
std::vector<Item> itemsOf(const std::vector<WeightedColour>& colours)
{
    const std::size_t n = std::min<std::size_t>(colours.size(), 65536);
    const std::uint64_t most = (std::uint64_t(1) << 32) - 1 - n;
    std::uint64_t all = 0;
    for (std::size_t i = 0; i < n; ++i)
        all += std::min(colours[i].pixels, most);
    int shift = 0;
    while ((all >> shift) > most)
        ++shift;
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ClutColour c = colours[i].colour;
        items[i].c = {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                      static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
        items[i].w = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::min(colours[i].pixels, most) >> shift));
        items[i].source = static_cast<std::uint16_t>(i);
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
    const std::vector<Box> boxes = medianCut(items, std::min<std::size_t>(static_cast<std::size_t>(count), kMaxChosen));
    std::array<Centre, kMaxChosen> centres{};
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        centres[b].c = boxes[b].moments.mean();
        centres[b].seeThrough = seeThrough(centres[b].c[3]);
        for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i)
            items[i].cluster = static_cast<std::uint8_t>(b);
    }
    refine(items, centres, boxes.size());
    out.palette.reserve(boxes.size());
    for (std::size_t b = 0; b < boxes.size(); ++b)
        out.palette.push_back(colourOf(centres[b].c));
    out.paletteIndex.assign(colours.size(), 0);
    for (const Item& item : items)
        out.paletteIndex[item.source] = item.cluster;
    return out;
}

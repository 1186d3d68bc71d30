#pragma once
// The host GUI's skin as far as colours go: the documents read, the named
// colours of their "colors" elements and the 256 colour map slots given to
// them.

#include "display/XMLTree.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

struct SkinColour {
    int blue = 0;
    int green = 0;
    int red = 0;
    int transp = 0;  // 0 opaque
};

struct NamedColour {
    std::string name;
    SkinColour colour;
    SkinColour end;      // last slot of a gradient
    int firstSlot = -1;  // -1: no slots given
    int size = 1;
};

class Skin {
public:
    static constexpr int kSlots = 256;

    Skin() = default;
    ~Skin() = default;
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    // Reads one skin file (path through rootPath()): 0 when it is an "eskin"
    // document, -1 otherwise. A well-formed document of another kind counts
    // as failed but is kept, and its colours are used.
    int load(const char* path);
    // Defines the named colours of all kept documents, oldest first, and
    // gives them slots.
    void parseColors();
    // "#TTRRGGBB" or the name of a colour defined before.
    bool resolveColor(const char* text, SkinColour& out) const;

    const std::array<SkinColour, kSlots>& palette() const { return palette_; }
    const std::array<bool, kSlots>& slotUse() const { return slotUsed_; }
    const std::vector<NamedColour>& namedColours() const { return colours_; }

private:
    void parseColorsElement(const XMLElement& colors);
    void giveSlots(NamedColour& entry);

    std::vector<std::unique_ptr<XMLTreeParser>> documents_;
    std::vector<NamedColour> colours_;
    std::array<SkinColour, kSlots> palette_ {};
    std::array<bool, kSlots> slotUsed_ {};
    int freeSlots_ = kSlots;
};

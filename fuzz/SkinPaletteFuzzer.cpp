// The skin palette import on any document: the input is read as the user's
// skin over a base skin that already gives slots, and its colours are given
// slots as the screen does it. No input may loop without end, read or write
// out of bounds, or give a colour slots outside 0 to 255 or slots that
// another colour holds.

#include "display/Skin.h"
#include "fuzz/FuzzTempRoot.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kBaseSkin = "/base.esml";
constexpr const char* kUserSkin = "/user.esml";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeRoot("vrix-fuzz-skin");
    static const char base[] =
        "<eskin><colors>"
        "<color name=\"black\" color=\"#00000000\"/>"
        "<color name=\"grey\" color=\"#00000000\" size=\"8\" end=\"#00ffffff\"/>"
        "</colors></eskin>";
    fuzz::writeFile(kBaseSkin, reinterpret_cast<const std::uint8_t*>(base), sizeof base - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeFile(kUserSkin, data, size);
    Skin skin;
    if (skin.load(kBaseSkin) != 0)
        std::abort();
    const int loaded = skin.load(kUserSkin);
    if (loaded != 0 && loaded != -1)
        std::abort();
    skin.parseColors();

    std::array<int, Skin::kSlots> owner;
    owner.fill(-1);
    int index = 0;
    for (const NamedColour& c : skin.namedColours()) {
        if (c.firstSlot != -1) {
            if (c.size < 1 || c.firstSlot < 0 || c.firstSlot + c.size > Skin::kSlots)
                std::abort();
            for (int s = c.firstSlot; s < c.firstSlot + c.size; ++s) {
                if (owner[s] != -1 || !skin.slotUse()[s])
                    std::abort();
                owner[s] = index;
            }
        }
        ++index;
    }
    for (int s = 0; s < Skin::kSlots; ++s)
        if (skin.slotUse()[s] != (owner[s] != -1))
            std::abort();
    return 0;
}

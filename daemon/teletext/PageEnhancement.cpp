#include "teletext/PageEnhancement.h"

#include "common/TeletextCharacters.h"
#include "teletext/TeletextCodes.h"

#include <cstring>

namespace {

// ETS 300 706 12.3.1: a triplet's address (bits 1 to 6), mode (7 to 11) and
// data (12 to 18). Addresses 0 to 39 are columns, 40 to 63 rows (40 for
// row 24).
constexpr int kFirstRowAddress = 40;
constexpr int kRowAddressDisplayRow0 = 63;

// Row address modes (12.3.1, table 27).
constexpr int kFullRowColour = 0x01;
constexpr int kSetActivePosition = 0x04;
constexpr int kAddressDisplayRow0 = 0x07;
constexpr int kTerminationMarker = 0x1F;

// Column address modes (table 28).
constexpr int kG2Character = 0x0F;
constexpr int kG0WithDiacritic = 0x10;  // 0x10 to 0x1F: mark 0 to 15

}  // namespace

void PageEnhancement::clear()
{
    received_ = 0;
}

void PageEnhancement::store(const std::uint8_t* data)
{
    const int d = hamming84Reversed(data[0]);
    if (d < 0)
        return;
    for (int i = 0; i < kTripletsPerPacket; ++i)
        triplets_[d][i] = hamming2418Reversed(data + 1 + 3 * i);
    received_ = static_cast<std::uint16_t>(received_ | 1u << d);
}

// The triplets in the order of their designation codes, as a Level 1.5
// decoder takes them: a row address triplet makes its row the active one, a
// column address triplet places a character on the active row, the
// termination marker ends them. A designation code not received holds no
// triplet. The active row starts as row 0, the header, which no subtitle
// uses; row 24 is not kept either.
bool PageEnhancement::apply(std::uint16_t* placed) const
{
    if (received_ == 0)
        return false;
    bool any = false;
    int activeRow = 0;
    for (int d = 0; d < kDesignationCodes; ++d) {
        if ((received_ & (1u << d)) == 0)
            continue;
        for (const std::int32_t triplet : triplets_[d]) {
            if (triplet < 0)
                continue;
            const int address = triplet & 0x3F;
            const int mode = (triplet >> 6) & 0x1F;
            const int data = triplet >> 11;
            if (address >= kFirstRowAddress) {
                if (mode == kTerminationMarker)
                    return any;
                if (mode == kFullRowColour || mode == kSetActivePosition)
                    activeRow = address == kFirstRowAddress ? 24 : address - kFirstRowAddress;
                else if (mode == kAddressDisplayRow0 && address == kRowAddressDisplayRow0)
                    activeRow = 0;
                continue;
            }
            if (activeRow < 1 || activeRow > kPageRows || data < 0x20)
                continue;
            unsigned character = 0;
            if (mode == kG2Character)
                character = latinG2Character(data);
            else if (mode >= kG0WithDiacritic)
                character = composedCharacter(mode - kG0WithDiacritic, data);
            else
                continue;
            if (!any) {
                std::memset(placed, 0, sizeof(std::uint16_t) * kPageBytes);
                any = true;
            }
            // A letter without a precomposed form with its mark shows blank.
            placed[(activeRow - 1) * kPageColumns + address] = static_cast<std::uint16_t>(character != 0 ? character : ' ');
        }
    }
    return any;
}

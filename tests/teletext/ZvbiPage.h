#pragma once
// Page 150 as libzvbi, an independent decoder, shows it: the packets given
// fed to its decoder as sliced lines, the page fetched at a level.

#include "teletext/RingPage.h"
#include "teletext/TeletextPackets.h"

#include <libzvbi.h>

#include <algorithm>
#include <vector>

namespace ttx {

// The characters of rows 1 to 23 of page 150 as libzvbi shows them at the
// level (Level 1.5 by default) with its default character set region:
// Unicode, blank for nothing; the euro sign for the older sign libzvbi puts
// at its place in G2. Empty when libzvbi completed no page 150.
inline std::vector<unsigned> zvbiCharacters(const std::vector<Packet>& packets, int region = 0,
                                            vbi_wst_level level = VBI_WST_LEVEL_1p5)
{
    vbi_decoder* decoder = vbi_decoder_new();
    vbi_teletext_set_default_region(decoder, region);
    vbi_event_handler_register(decoder, VBI_EVENT_TTX_PAGE, [](vbi_event*, void*) {}, nullptr);
    double time = 0;
    std::vector<Packet> all = packets;
    all.push_back(header(1, 0xFF));
    all.push_back(header(2, 0xFF));
    for (std::size_t at = 0; at < all.size(); at += 16) {
        std::vector<vbi_sliced> lines;
        for (std::size_t k = at; k < all.size() && k < at + 16; ++k) {
            vbi_sliced s{};
            s.id = VBI_SLICED_TELETEXT_B;
            s.line = static_cast<unsigned>(7 + lines.size());
            std::copy(all[k].begin(), all[k].end(), s.data);
            lines.push_back(s);
        }
        vbi_decode(decoder, lines.data(), static_cast<int>(lines.size()), time += 0.04);
    }
    for (int n = 0; n < 2; ++n) {
        vbi_sliced s{};
        s.id = VBI_SLICED_TELETEXT_B;
        s.line = 7;
        const Packet h = header(2, 0xFF);
        std::copy(h.begin(), h.end(), s.data);
        vbi_decode(decoder, &s, 1, time += 0.04);
    }
    std::vector<unsigned> out;
    vbi_page pg;
    if (vbi_fetch_vt_page(decoder, &pg, 0x150, VBI_ANY_SUBNO, level, 25, FALSE)) {
        for (int r = 1; r <= kPageRows; ++r)
            for (int c = 0; c < kPageColumns; ++c) {
                const unsigned u = pg.text[r * pg.columns + c].unicode;
                out.push_back(u == 0x20A0 ? 0x20AC : u < 0x20 ? 0x20 : u);
            }
        vbi_unref_page(&pg);
    }
    vbi_decoder_delete(decoder);
    return out;
}

}  // namespace ttx

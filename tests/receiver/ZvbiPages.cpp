/*
 * Decodes the teletext of one PID with libzvbi, to give pages as UTF-8 rows. The payloads of the
 * PID are joined into a PES stream and fed to the demultiplexer, whose callback passes sliced
 * lines to the decoder, whose page event in turn appends to the result. Both callbacks share one
 * Decoding, which must outlive the feed.
 */
#include "receiver/ZvbiPages.h"

#include <libzvbi.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

struct Decoding {
    vbi_decoder* decoder = nullptr;
    std::vector<ZvbiPage> pages;
};

// Covers code points up to 0xFFFF in one to three bytes; 0xFC, for example, becomes C3 BC.
std::string utf8(unsigned c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

void onPage(vbi_event* event, void* user)
{
    auto* d = static_cast<Decoding*>(user);
    vbi_page page;
    if (!vbi_fetch_vt_page(d->decoder, &page, event->ev.ttx_page.pgno, event->ev.ttx_page.subno,
                           VBI_WST_LEVEL_1p5, 25, TRUE))
        return;
    ZvbiPage out;
    out.pgno = page.pgno;
    for (int row = 0; row < page.rows; ++row) {
        std::string text;
        for (int col = 0; col < page.columns; ++col) {
            const vbi_char& c = page.text[row * page.columns + col];
            // Codes below 0x20 become a blank, so each cell still gives one character and the
            // columns stay aligned.
            text += utf8(c.unicode < 0x20 ? ' ' : c.unicode);
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out.rows.push_back(text);
    }
    // A fetched page holds references in libzvbi's cache, so it is released once its text is
    // copied out.
    vbi_unref_page(&page);
    d->pages.push_back(out);
}

vbi_bool onSliced(vbi_dvb_demux*, void* user, const vbi_sliced* sliced, unsigned int lines, int64_t pts)
{
    auto* d = static_cast<Decoding*>(user);
    // PTS ticks run at 90 kHz and the decoder takes seconds: 180000 becomes 2.0.
    vbi_decode(d->decoder, const_cast<vbi_sliced*>(sliced), static_cast<int>(lines), static_cast<double>(pts) / 90000.0);
    return TRUE;
}

}  // namespace

std::vector<ZvbiPage> decodeWithZvbi(const std::vector<std::uint8_t>& ts, int pid, int region)
{
    Decoding d;
    d.decoder = vbi_decoder_new();
    vbi_teletext_set_default_region(d.decoder, region);
    vbi_event_handler_register(d.decoder, VBI_EVENT_TTX_PAGE, onPage, &d);
    vbi_dvb_demux* demux = vbi_dvb_pes_demux_new(onSliced, &d);

    // The payloads of the PID, in order: the PES stream the demultiplexer takes.
    std::vector<std::uint8_t> pes;
    for (std::size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const std::uint8_t* p = &ts[at];
        if (p[0] != 0x47 || ((p[1] & 0x1F) << 8 | p[2]) != pid)
            continue;
        const int afc = (p[3] >> 4) & 3;
        std::size_t start = 4;
        // The adaptation field's length byte does not count itself: with p[4] = 7 the payload
        // starts at 4 + 1 + 7 = 12.
        if (afc & 2)
            start += 1 + p[4];
        if (!(afc & 1) || start >= 188)
            continue;
        pes.insert(pes.end(), p + start, p + 188);
    }
    // libzvbi hands the lines of a frame on when the next frame begins: one
    // more PES packet, later than any other, with a time-filling header of
    // magazine 8 (page FF) lets the last real one through.
    std::vector<std::uint8_t> flush(184, 0xFF);
    // 178 is the packet length after the first 6 bytes, 184 in all. The header data length 0x24
    // (36) puts the payload at 9 + 36 = 45.
    const std::uint8_t header[] = {0x00, 0x00, 0x01, 0xBD, 0x00, 178, 0x84, 0x80, 0x24, 0x21, 0x3F, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(header), std::end(header), flush.begin());
    flush[45] = 0x10;  // data_identifier
    // Three data units of 46 bytes fill 46 to 183; 0x2C is the 44 bytes that follow a unit's id
    // and length.
    for (std::size_t unit = 46; unit < flush.size(); unit += 46)
        flush[unit + 1] = 0x2C;
    // Data unit 0x03 on line 7: MRAG 8/0, page units and tens F, subcode and
    // control bits 0, 32 spaces; each byte bit-reversed.
    const std::uint8_t packet[] = {0x03, 0x2C, 0xE7, 0xE4, 0xA8, 0xA8, 0x57, 0x57, 0xA8, 0xA8, 0xA8, 0xA8, 0xA8, 0xA8};
    std::copy(std::begin(packet), std::end(packet), flush.begin() + 46);
    // 0x04 is a space, 0x20 with odd parity, bit-reversed; 14 bytes of packet and 32 spaces make
    // up the unit.
    std::fill(flush.begin() + 46 + sizeof packet, flush.begin() + 92, 0x04);
    pes.insert(pes.end(), flush.begin(), flush.end());
    pes.insert(pes.end(), flush.begin(), flush.end());
    // The callbacks run inside this call, so the decoder must still exist here and the pages are
    // complete when it returns.
    vbi_dvb_demux_feed(demux, pes.data(), static_cast<unsigned>(pes.size()));
    vbi_dvb_demux_delete(demux);
    vbi_decoder_delete(d.decoder);
    return d.pages;
}

std::string trimmed(const std::string& row)
{
    const std::size_t first = row.find_first_not_of(' ');
    // A blank or empty row ends here, since substr would throw on npos.
    if (first == std::string::npos)
        return "";
    return row.substr(first, row.find_last_not_of(' ') - first + 1);
}

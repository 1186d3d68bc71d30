// The decoder against libzvbi, an independent teletext decoder: the same
// PES packets go to both, and every version of the subtitle page that each
// completes must show the same subtitle text. Streams: the broadcast
// recording, and streams that libzvbi's own DVB multiplexer builds, with
// single-bit errors in addresses and page numbers.

#include "teletext/PageDecoder.h"
#include "teletext/PageRing.h"
#include "teletext/LoneReader.h"
#include "support/CaptureStderr.h"
#include "teletext/TeletextPackets.h"

#include <libzvbi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Pes = std::vector<std::uint8_t>;
using SubtitleRows = std::map<int, std::string>;  // row index -> text

std::string trimmed(const std::string& s)
{
    // A string of spaces alone has no first non-space, so it becomes empty before substr could
    // throw on npos. For "  ab " a is 2 and the last non-space is at 3, which gives substr(2, 2),
    // "ab".
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// ---- the PES packets of one PID of a transport stream file

std::vector<Pes> readPes(const std::string& path, int pid)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<Pes> packets;
    std::uint8_t ts[188];
    // The read fails on a partial packet at the end of the file, which ends the loop and drops
    // that piece.
    while (in.read(reinterpret_cast<char*>(ts), sizeof ts)) {
        if (ts[0] != 0x47 || (((ts[1] & 0x1F) << 8) | ts[2]) != pid)
            continue;
        const int afc = (ts[3] >> 4) & 3;
        std::size_t offset = 4;
        // Bit 1 of the control field means that an adaptation field precedes the payload. Its
        // length byte at ts[4] does not count itself, so with a length of 7 the payload starts at
        // 12. Bit 0 means that there is a payload at all, and an offset of 188 or more leaves
        // none.
        if (afc & 2)
            offset = 5u + ts[4];
        if (!(afc & 1) || offset >= 188)
            continue;
        // The payload unit start flag opens a new PES packet. Payload that comes before the first
        // such flag belongs to a packet whose beginning is not in the file, and the check below
        // drops it.
        if (ts[1] & 0x40)
            packets.emplace_back();
        if (!packets.empty())
            packets.back().insert(packets.back().end(), ts + offset, ts + 188);
    }
    return packets;
}

// ---- our side: page versions that a header of the page's magazine ends

class OurDecoder {
public:
    // The magazine is kept as it is sent, in three bits: 0x395 gives 3, and a page of magazine 8
    // gives 0, which is what the address bytes of its packets decode to.
    explicit OurDecoder(int page) : page_(page), magazine_((page >> 8) & 7)
    {
        // The publisher callback has no user pointer, so it reaches the object through this static
        // member. That permits one live OurDecoder at a time, and self must be set before the
        // publisher is installed.
        self = this;
        lone_.reader.decoder.setPagePublisher(&OurDecoder::publish);
        lone_.reader.decoder.resetPageDecoder(page);
    }
    ~OurDecoder() { self = nullptr; }

    // The packet's data units by their stated lengths (EN 300 472 4.3),
    // one at a time into the decoder.
    void feedPes(const Pes& pes)
    {
        // The first test makes pes[8], the length of the optional header, readable. Data units
        // start after the 9 fixed bytes, those optional bytes and one data identifier byte, so at
        // 46 when pes[8] is 0x24.
        if (pes.size() < 9 || pes.size() < 10u + pes[8])
            return;
        // A unit is taken only if its two leading bytes and its whole stated length lie within the
        // packet. A Teletext unit states 0x2C, 44 bytes, so the step is 46.
        for (std::size_t at = 10u + pes[8]; at + 2 <= pes.size() && at + 2 + pes[at + 1] <= pes.size();
             at += 2u + pes[at + 1]) {
            // Which data units are headers of the magazine (decoded here
            // with libzvbi's tables).
            const std::uint8_t* u = pes.data() + at;
            if ((u[0] != 2 && u[0] != 3) || u[1] != 0x2C)
                continue;
            // Bytes 4 and 5 follow the unit's id, length, line and framing code, and hold the
            // packet address. The lower nibble is the magazine plus the lowest bit of the packet
            // number, the upper one the rest of that number. A header is packet 0, so both parts
            // of the number must be 0; a byte that cannot be corrected decodes to -1 and the unit
            // does not count as a header.
            const int a = vbi_unham8(vbi_rev8(u[4]));
            const int b = vbi_unham8(vbi_rev8(u[5]));
            bool endsPage = false;
            if (a >= 0 && b >= 0 && (a & 7) == magazine_ && ((a >> 3) & 1) == 0 && b == 0) {
                // A header of the magazine ends the page it was sending.
                const int units = vbi_unham8(vbi_rev8(u[6]));
                const int tens = vbi_unham8(vbi_rev8(u[7]));
                // The old state must be read before the next statement replaces it. When the
                // wanted page is sent twice in a row, the second header both ends the first copy
                // and starts the next one. A page number that cannot be decoded leaves receiving_
                // false.
                endsPage = receiving_;
                receiving_ = units >= 0 && tens >= 0 && ((tens << 4) | units) == (page_ & 0xFF);
            }
            // The count starts anew for each unit, so the test after the call sees just what this
            // unit made the decoder publish. Pages published by a unit that does not end the
            // wanted page are not recorded as versions.
            publishedInUnit_ = 0;
            lone_.reader.decoder.handleDataUnit(u, 46, pts_);
            if (endsPage && publishedInUnit_ > 0)
                add(firstInUnit_);
        }
    }
    const std::vector<SubtitleRows>& versions() const { return versions_; }

private:
    static void publish(const std::uint8_t* page, const std::uint16_t*, TimeStamp)
    {
        // Only the first page published within a unit is kept, and it is copied so that it
        // outlasts the callback. Later ones in the same unit just raise the count.
        if (self->publishedInUnit_++ == 0)
            self->firstInUnit_.assign(page, page + kPageBytes);
    }
    void add(const std::vector<std::uint8_t>& page)
    {
        SubtitleRows rows;
        for (int r = 0; r < kPageRows; ++r) {
            char text[kPageColumns + 1];
            if (extractSubtitleText(page.data() + r * kPageColumns, text) == 1)
                rows[r] = trimmed(text);
        }
        // A version equal to the one before is dropped, so a page sent repeatedly counts once: A,
        // A, B, A becomes A, B, A. ZvbiDecoder::onEvent applies the same rule, without which the
        // two lists could not be compared by position.
        if (versions_.empty() || versions_.back() != rows)
            versions_.push_back(rows);
    }

    static inline OurDecoder* self = nullptr;
    tt::LoneReader lone_;
    int page_;
    int magazine_;
    // True from a header of the wanted page until the next header of its magazine.
    bool receiving_ = false;
    TimeStamp pts_ = 0;
    int publishedInUnit_ = 0;
    std::vector<std::uint8_t> firstInUnit_;
    std::vector<SubtitleRows> versions_;
};

// ---- libzvbi's side: its DVB demultiplexer and decoder

class ZvbiDecoder {
public:
    explicit ZvbiDecoder(int page) : page_(page)
    {
        decoder_ = vbi_decoder_new();
        // The object itself is passed as user data to both callbacks, so it must stay at its
        // address while they are registered; this is why copying is deleted.
        vbi_event_handler_register(decoder_, VBI_EVENT_TTX_PAGE, &ZvbiDecoder::onEvent, this);
        demux_ = vbi_dvb_pes_demux_new(&ZvbiDecoder::onSliced, this);
    }
    ~ZvbiDecoder()
    {
        // The demultiplexer goes first, because its callback uses decoder_.
        vbi_dvb_demux_delete(demux_);
        vbi_decoder_delete(decoder_);
    }
    ZvbiDecoder(const ZvbiDecoder&) = delete;
    ZvbiDecoder& operator=(const ZvbiDecoder&) = delete;

    void feedPes(const Pes& pes) { vbi_dvb_demux_feed(demux_, pes.data(), static_cast<unsigned>(pes.size())); }
    const std::vector<SubtitleRows>& versions() const { return versions_; }

private:
    static vbi_bool onSliced(vbi_dvb_demux*, void* self, const vbi_sliced* sliced, unsigned lines, int64_t)
    {
        auto* z = static_cast<ZvbiDecoder*>(self);
        // vbi_decode takes lines it may write to, while the demultiplexer hands over const ones.
        std::vector<vbi_sliced> copy(sliced, sliced + lines);
        // libzvbi expects the time to advance by one frame per call, here 1/25 s, and takes a
        // larger jump for dropped frames.
        z->time_ += 0.04;
        vbi_decode(z->decoder_, copy.data(), static_cast<int>(lines), z->time_);
        return TRUE;
    }
    static void onEvent(vbi_event* event, void* self)
    {
        auto* z = static_cast<ZvbiDecoder*>(self);
        if (event->ev.ttx_page.pgno != (z->page_ & 0x7FF ? vbiPage(z->page_) : 0))
            return;
        vbi_page pg;
        if (!vbi_fetch_vt_page(z->decoder_, &pg, event->ev.ttx_page.pgno, VBI_ANY_SUBNO, VBI_WST_LEVEL_1, 25, FALSE))
            return;
        SubtitleRows rows;
        // Row 0 is the page header and is left out. The others are stored one lower, to match the
        // rows of OurDecoder: libzvbi's row 22 has the key 21.
        for (int r = 1; r <= kPageRows && r < pg.rows; ++r) {
            std::string line;
            for (int c = 0; c < kPageColumns && c < pg.columns; ++c) {
                const vbi_char& ch = pg.text[r * pg.columns + c];
                // libzvbi fills the lower half of double-height text with the same characters
                // again. Blanking them keeps a subtitle from appearing in two rows, and
                // transparent spaces are the area outside the box.
                const bool lowerHalf = ch.size == VBI_DOUBLE_HEIGHT2 || ch.size == VBI_DOUBLE_SIZE2 || ch.size == VBI_OVER_BOTTOM;
                if (lowerHalf || ch.opacity == VBI_TRANSPARENT_SPACE)
                    line += ' ';
                else
                    line += ch.unicode < 0x80 ? static_cast<char>(ch.unicode) : '?';
            }
            line = trimmed(line);
            if (!line.empty())
                rows[r - 1] = line;
        }
        // A fetched page holds references that must be given back. The early return above comes
        // after a failed fetch, which has none to return.
        vbi_unref_page(&pg);
        if (z->versions_.empty() || z->versions_.back() != rows)
            z->versions_.push_back(rows);
    }
    // txtWantedPage (magazine 8 as 8) in libzvbi's form (magazine 8 as 8 too).
    static int vbiPage(int page) { return page; }

    int page_;
    vbi_decoder* decoder_ = nullptr;
    vbi_dvb_demux* demux_ = nullptr;
    double time_ = 0;
    std::vector<SubtitleRows> versions_;
};

// National option positions (ETS 300 706 15.2) hold whatever character the
// page's language puts there: any character of libzvbi's side matches them.
bool sameText(const std::string& ours, const std::string& theirs)
{
    // The arguments are not interchangeable: national positions are looked for in ours alone. A
    // '}' there matches the '?' that ZvbiDecoder writes for a character outside ASCII.
    if (ours.size() != theirs.size())
        return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const char c = ours[i];
        const bool national = c == '#' || c == '$' || c == '@' || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
        if (!national && c != theirs[i])
            return false;
    }
    return true;
}

std::string describe(const std::vector<SubtitleRows>& versions)
{
    std::string s;
    for (const auto& v : versions) {
        s += "{";
        for (const auto& [row, text] : v)
            s += std::to_string(row) + ":\"" + text + "\" ";
        s += "}\n";
    }
    return s;
}

void expectAgreement(const std::vector<SubtitleRows>& ours, const std::vector<SubtitleRows>& theirs)
{
    // The equal count makes theirs[i] valid in the loop below. A failed ASSERT leaves only this
    // function, so the calling test goes on with its own checks.
    ASSERT_EQ(ours.size(), theirs.size()) << "ours:\n" << describe(ours) << "libzvbi:\n" << describe(theirs);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // With equal row counts, finding each of our rows on the other side proves that both have
        // the same set of rows.
        ASSERT_EQ(ours[i].size(), theirs[i].size()) << i << "\nours:\n" << describe(ours) << "libzvbi:\n" << describe(theirs);
        for (const auto& [row, text] : ours[i]) {
            const auto it = theirs[i].find(row);
            ASSERT_NE(it, theirs[i].end()) << "version " << i << " row " << row;
            EXPECT_TRUE(sameText(text, it->second)) << "version " << i << " row " << row << ": \"" << text
                                                    << "\" against \"" << it->second << "\"";
        }
    }
}

// ---- streams from libzvbi's multiplexer

struct MuxOutput {
    std::vector<Pes> packets;
};

vbi_bool collectPes(vbi_dvb_mux*, void* out, const uint8_t* packet, unsigned size)
{
    static_cast<MuxOutput*>(out)->packets.emplace_back(packet, packet + size);
    return TRUE;
}

// Frames of up to 16 packets, multiplexed into one PES packet each.
std::vector<Pes> multiplex(const std::vector<ttx::Packet>& stream)
{
    MuxOutput out;
    vbi_dvb_mux* mux = vbi_dvb_pes_mux_new(collectPes, &out);
    // The time stamp runs at 90 kHz: it starts at 10 s and rises by 3600, 40 ms, per frame.
    std::int64_t pts = 900000;
    for (std::size_t at = 0; at < stream.size(); at += 16) {
        std::vector<vbi_sliced> lines;
        for (std::size_t i = at; i < stream.size() && i < at + 16; ++i) {
            vbi_sliced s{};
            s.id = VBI_SLICED_TELETEXT_B;
            s.line = static_cast<uint32_t>(7 + (i - at));
            std::copy(stream[i].begin(), stream[i].end(), s.data);
            lines.push_back(s);
        }
        vbi_dvb_mux_feed(mux, lines.data(), static_cast<unsigned>(lines.size()), VBI_SLICED_TELETEXT_B, nullptr,
                         nullptr, pts);
        pts += 3600;
    }
    vbi_dvb_mux_delete(mux);
    return out.packets;
}

// A subtitle service on page 0x150 beside a second magazine, with filler
// headers, page versions of one and two rows, and empty versions.
std::vector<ttx::Packet> subtitleService(std::mt19937& random, bool withErrors)
{
    static const char* const words[] = {"Hello there,", "how are you?", "Fine, thanks.", "It is late",
                                        "and the night is long.", "Come in, come in!", "Goodbye."};
    std::uniform_int_distribution<int> pick(0, 6);
    std::uniform_int_distribution<int> bit(0, 7);
    std::uniform_int_distribution<int> coin(0, 2);
    std::vector<ttx::Packet> s;
    auto flip = [&](ttx::Packet& p, std::initializer_list<int> bytes) {
        if (!withErrors)
            return;
        // Each listed byte has one chance in three of a single flipped bit, which Hamming 8/4
        // corrects, so the decoded values stay the same. Callers list only address and page number
        // bytes: the text has mere parity, which can detect an error but not correct it.
        for (int b : bytes)
            if (coin(random) == 0)
                p[static_cast<std::size_t>(b)] ^= static_cast<std::uint8_t>(1 << bit(random));
    };
    for (int version = 0; version < 40; ++version) {
        ttx::HeaderBits bits;
        // Without the erase bit, row 20 of a two-row version could remain on the page when a
        // one-row version follows.
        bits.erase = true;
        ttx::Packet h = ttx::header(1, 0x50, bits);
        flip(h, {0, 1, 2, 3});
        s.push_back(h);
        // Each fifth version is empty; the others have one row when the number is even and two
        // when it is odd. Versions 0 to 5 thus have 1, 2, 1, 2, 0 and 2 rows.
        const int rows = version % 5 == 4 ? 0 : 1 + version % 2;
        if (rows == 0) {
            // An empty subtitle: a row of spaces (libzvbi reports no page
            // that consists of its header alone).
            ttx::Packet p = ttx::row(1, 22, "");
            flip(p, {0, 1});
            s.push_back(p);
        }
        for (int r = 0; r < rows; ++r) {
            // Two rows go to 20 and 22, since double-height text also covers the row below it.
            ttx::Packet p = ttx::row(1, rows == 2 ? 20 + 2 * r : 22, ttx::boxed(words[pick(random)], 3 + r));
            flip(p, {0, 1});
            s.push_back(p);
        }
        // Another magazine in parallel, and a filler header of magazine 1.
        ttx::Packet other = ttx::header(2, 0x00);
        flip(other, {0, 1, 2, 3});
        s.push_back(other);
        ttx::Packet otherRow = ttx::row(2, 22, ttx::boxed("not the subtitle page"));
        flip(otherRow, {0, 1});
        s.push_back(otherRow);
        // This header ends page 0x150 without starting another wanted one. The header of magazine
        // 2 above does not end it, as the serial bit is not set.
        ttx::Packet filler = ttx::header(1, 0xFF);
        flip(filler, {0, 1, 2, 3});
        s.push_back(filler);
    }
    // Time fill at the end, so that both decoders have seen the last page out.
    for (int i = 0; i < 64; ++i)
        s.push_back(ttx::header(1 + i % 2, 0xFF));
    return s;
}

}  // namespace

TEST(ZvbiAgreement, EveryVersionOfTheRecordingsSubtitlePage)
{
    const std::string path = std::string(VRIX_SAMPLES_DIR) + "/dk-teletext-395.ts";
    if (::access(path.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no recording at " << path;
    const std::vector<Pes> pes = readPes(path, 0x100);
    ASSERT_EQ(pes.size(), 110u);

    CaptureStderr quiet;
    OurDecoder ours(0x395);
    ZvbiDecoder theirs(0x395);
    for (const Pes& p : pes) {
        ours.feedPes(p);
        theirs.feedPes(p);
    }
    quiet.restore();
    expectAgreement(ours.versions(), theirs.versions());
    bool shown = false;
    // Two decoders that both found nothing would agree as well, so one version must hold this
    // known pair of rows. count comes before at, which throws for a missing row.
    for (const auto& v : ours.versions())
        shown |= v.count(19) && v.at(19) == "Det er Frida," && v.count(21) && v.at(21) == "og det er Ida, og det er Ane.";
    EXPECT_TRUE(shown) << describe(ours.versions());
}

TEST(ZvbiAgreement, StreamsOfLibzvbisMultiplexerWithSingleBitErrors)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Seed 1 gives the stream without errors, seeds 2 to 6 give streams with flipped bits.
        const std::vector<Pes> pes = multiplex(subtitleService(random, seed > 1));
        ASSERT_FALSE(pes.empty());
        for (const Pes& p : pes) {
            // EN 300 472: whole chunks of 184 bytes, a 45-byte header.
            ASSERT_EQ(p.size() % 184, 0u);
            ASSERT_EQ(p[8], 0x24);
        }
        CaptureStderr quiet;
        // Declared inside the loop, so that each OurDecoder is destroyed before the next one
        // claims the static self pointer.
        OurDecoder ours(0x150);
        ZvbiDecoder theirs(0x150);
        for (const Pes& p : pes) {
            ours.feedPes(p);
            theirs.feedPes(p);
        }
        quiet.restore();
        expectAgreement(ours.versions(), theirs.versions());
        // Of the 40 versions sent, equal neighbours merge, so the exact number depends on the
        // words drawn. The lower bound keeps two nearly empty lists from passing.
        EXPECT_GE(ours.versions().size(), 20u);
    }
}

/*
 * Turns the lines of a cue into the data units of one showing of a teletext page.
 * codeSubtitleLines decodes, wraps and encodes the text; subtitlePageUnits then lays out those
 * rows with subtitleRow and turns their placed characters into X/26 triplets. The triplets need
 * the text column that subtitleRow reports, so the rows are built before the X/26 packets but sent
 * after them. servicePageUnits builds an ordinary text page with the same packet helpers. Nothing
 * is kept between calls.
 */
#include "host/receiver/TeletextSubtitlePage.h"

#include "host/receiver/Utf8.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint8_t kEndBox = 0x0A;
constexpr std::uint8_t kStartBox = 0x0B;
constexpr std::uint8_t kDoubleHeight = 0x0D;
constexpr int kTimeFillingPage = 0xFF;

// ETS 300 706 9.3.1: page units, page tens, four subcode bytes carrying C4
// to C6, the control bytes carrying C7 to C14, then 32 header characters.
TeletextPacket headerPacket(int magazine, int pageNumber, bool erase, int nationalOption, bool subtitle = true)
{
    TeletextPacket packet = makePacket(magazine, 0);
    // The page number goes out as two hex digits, units first; the time-filling 0xFF gives F and
    // F. The bytes from 10 on stay as makePacket filled them.
    packet[2] = hamming84(pageNumber & 0x0F);
    packet[3] = hamming84((pageNumber >> 4) & 0x0F);
    packet[4] = hamming84(0);                       // S1
    packet[5] = hamming84(erase ? 0x8 : 0);         // S2, C4 erase page
    packet[6] = hamming84(0);                       // S3
    packet[7] = hamming84(subtitle ? 0x8 : 0);      // S4, C5 newsflash 0, C6 subtitle
    packet[8] = hamming84(0x1);                     // C7 suppress header, C8 to C10 0
    packet[9] = hamming84(nationalOptionNibble(nationalOption, true));  // C11 serial, C12 to C14
    return packet;
}

// ETS 300 706 12.3.1: a triplet of address (6 bits), mode (5) and data (7).
constexpr int kFirstRowAddress = 40;  // row r has the address 40 + r (row 24: 40)
constexpr int kLastRowAddress = 63;
constexpr int kSetActivePosition = 0x04;
constexpr int kTerminationMarker = 0x1F;

// Packs 18 bits, the address lowest, the mode from bit 6, the data from bit 11. Setting the active
// position to row 22 is address 62, mode 4, data 0: 62 + 4 * 64 = 318.
unsigned enhancementTriplet(int address, int mode, int data)
{
    return static_cast<unsigned>(address & 0x3F) | static_cast<unsigned>(mode & 0x1F) << 6 |
           static_cast<unsigned>(data & 0x7F) << 11;
}

// Packet X/26 with designation code d (9.4.2): the thirteen triplets from
// triplets[first] on, termination markers after the last.
TeletextPacket enhancementPacket(int magazine, int d, const std::vector<unsigned>& triplets, std::size_t first)
{
    TeletextPacket packet = makePacket(magazine, 26);
    packet[2] = hamming84(d);
    // Three bytes a triplet from byte 3 on, so the thirteenth ends at byte 41. A list of 20 fills
    // one packet and 7 places of a second, which gets 6 markers.
    for (std::size_t i = 0; i < 13; ++i) {
        const unsigned t = first + i < triplets.size() ? triplets[first + i]
                                                       : enhancementTriplet(kLastRowAddress, kTerminationMarker, 0);
        const auto bytes = hamming2418(t);
        std::copy(bytes.begin(), bytes.end(), packet.begin() + static_cast<long>(3 + 3 * i));
    }
    return packet;
}

TeletextPacket rowPacket(int magazine, int row, const std::string& codes)
{
    TeletextPacket packet = makePacket(magazine, row);
    for (std::size_t i = 0; i < 40 && i < codes.size(); ++i)
        packet[2 + i] = oddParity(static_cast<std::uint8_t>(codes[i]));
    return packet;
}

}  // namespace

// ---- rows

std::string subtitleRow(const std::string& text, std::size_t* textColumn, int colour)
{
    const bool coloured = colour >= 0 && colour < 7;
    // The cut keeps text and control codes within 40, so the unsigned subtraction for the indent
    // cannot wrap. Five white codes make a row of 10, an indent of 15 and a text column of 18.
    const std::string body = text.substr(0, kMaxRowText - (coloured ? 1 : 0));
    std::string row;
    if (coloured)
        row += static_cast<char>(colour);  // alpha colour code: set-after, so the row's text takes it
    row += static_cast<char>(kDoubleHeight);
    row += static_cast<char>(kStartBox);
    row += static_cast<char>(kStartBox);
    row += body;
    row += static_cast<char>(kEndBox);
    row += static_cast<char>(kEndBox);
    const std::size_t indent = (40 - row.size()) / 2;
    row.insert(0, indent, ' ');
    if (textColumn != nullptr)
        *textColumn = indent + 3 + (coloured ? 1 : 0);
    row.resize(40, ' ');
    return row;
}

std::vector<std::u32string> wrapLine(const std::u32string& line, std::size_t width)
{
    // width must be at least 1, or the loop would not shorten rest. An empty line gives no rows.
    std::vector<std::u32string> rows;
    std::u32string rest = line;
    while (rest.size() > width) {
        // The search includes position width itself, so a word ending exactly there still fits:
        // width 5 cuts "hello world" into "hello" and "world". Without a space, or with one only
        // at the front, which would give an empty row, the cut falls at width.
        std::size_t cut = rest.rfind(U' ', width);
        std::size_t next = cut + 1;
        if (cut == std::u32string::npos || cut == 0) {
            cut = width;
            next = width;
        }
        rows.push_back(rest.substr(0, cut));
        rest = rest.substr(next);
        while (!rest.empty() && rest.front() == U' ')
            rest.erase(0, 1);
    }
    if (!rest.empty())
        rows.push_back(rest);
    return rows;
}

std::vector<CodedText> codeSubtitleLines(const std::vector<std::string>& utf8Lines, const NationalSubset& subset,
                                         const std::vector<int>& colours)
{
    std::vector<CodedText> coded;
    for (std::size_t i = 0; i < utf8Lines.size(); ++i) {
        const int colour = i < colours.size() ? colours[i] : 7;
        // A colour code takes a column of the row.
        for (const std::u32string& row : wrapLine(decodeUtf8(utf8Lines[i]), kMaxRowText - (colour != 7 ? 1 : 0))) {
            coded.push_back(encodeTeletextText(row, subset));
            coded.back().colour = colour;
        }
    }
    // Counted after wrapping, so one long line can push out earlier ones: of 13 rows the first two
    // go.
    if (coded.size() > kMaxSubtitleLines)
        coded.erase(coded.begin(), coded.end() - static_cast<std::ptrdiff_t>(kMaxSubtitleLines));
    return coded;
}

// ---- a showing of the page

std::vector<DataUnit> subtitlePageUnits(const TeletextPageAddress& address, const NationalSubset& subset,
                                        const std::vector<CodedText>& codedLines, std::u32string* missing)
{
    std::vector<DataUnit> units;
    units.push_back(makeDataUnit(headerPacket(address.magazine, address.pageNumber, true, subset.nationalOption)));
    const std::size_t count = std::min(codedLines.size(), kMaxSubtitleLines);
    std::vector<TeletextPacket> rows;
    std::vector<unsigned> triplets;
    for (std::size_t i = 0; i < count; ++i) {
        // Three lines land on rows 18, 20 and 22; eleven start at row 2.
        const int row = 22 - 2 * static_cast<int>(count - 1 - i);
        const CodedText& line = codedLines[i];
        std::size_t column = 0;
        rows.push_back(rowPacket(address.magazine, row, subtitleRow(line.codes, &column, line.colour)));
        bool rowAddressed = false;
        for (std::size_t k = 0; k < line.placed.size(); ++k) {
            const PlacedCharacter& p = line.placed[k];
            if (p.index >= kMaxRowText)
                break;  // cut off with the row
            // The row's address triplet, then one a character; one place is
            // kept for the termination marker.
            const std::size_t needed = rowAddressed ? 1 : 2;
            // With 206 triplets held, a row already addressed may add one (206 + 1 + 1 = 208), but
            // a new row would need 209. The inner loop moves k on, so the whole rest of the line
            // is reported before the break.
            if (triplets.size() + needed + 1 > kMaxTriplets) {
                for (; missing != nullptr && k < line.placed.size(); ++k)
                    *missing += placedCharacter(line.placed[k]);
                break;
            }
            if (!rowAddressed) {
                triplets.push_back(enhancementTriplet(kFirstRowAddress + row, kSetActivePosition, 0));
                rowAddressed = true;
            }
            triplets.push_back(enhancementTriplet(static_cast<int>(column + p.index), p.mode, p.data));
        }
    }
    if (!triplets.empty()) {
        // The marker counts towards the limit, so at most 208 triplets make 16 packets, with
        // designation codes 0 to 15.
        triplets.push_back(enhancementTriplet(kLastRowAddress, kTerminationMarker, 0));
        for (std::size_t first = 0; first < triplets.size(); first += 13)
            units.push_back(makeDataUnit(enhancementPacket(address.magazine, static_cast<int>(first / 13), triplets, first)));
    }
    for (const TeletextPacket& row : rows)
        units.push_back(makeDataUnit(row));
    units.push_back(makeDataUnit(headerPacket(address.magazine, kTimeFillingPage, false, subset.nationalOption)));
    return units;
}

std::vector<DataUnit> servicePageUnits(const TeletextPageAddress& address)
{
    constexpr std::uint8_t kNonSubtitleData = 0x02;  // EBU teletext non-subtitle data
    std::vector<DataUnit> units;
    units.push_back(makeDataUnit(headerPacket(address.magazine, address.pageNumber, true, 0, false), kNonSubtitleData));
    char text[48];
    for (int row = 1; row <= 23; ++row) {
        std::snprintf(text, sizeof text, "Page %X%02X row %2d of the service's text", address.magazine,
                      address.pageNumber, row);
        std::string line(text);
        line.resize(40, ' ');
        units.push_back(makeDataUnit(rowPacket(address.magazine, row, line), kNonSubtitleData));
    }
    return units;
}

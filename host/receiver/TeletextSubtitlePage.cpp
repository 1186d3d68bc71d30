#include "host/receiver/TeletextSubtitlePage.h"

#include "host/receiver/Utf8.h"

namespace {

constexpr std::uint8_t kEndBox = 0x0A;
constexpr std::uint8_t kStartBox = 0x0B;
constexpr std::uint8_t kDoubleHeight = 0x0D;
constexpr int kTimeFillingPage = 0xFF;

// ETS 300 706 9.3.1: page units, page tens, four subcode bytes carrying C4
// to C6, the control bytes carrying C7 to C14, then 32 header characters.
TeletextPacket headerPacket(int magazine, int pageNumber, bool erase, int nationalOption)
{
    TeletextPacket packet = makePacket(magazine, 0);
    packet[2] = hamming84(pageNumber & 0x0F);
    packet[3] = hamming84((pageNumber >> 4) & 0x0F);
    packet[4] = hamming84(0);                       // S1
    packet[5] = hamming84(erase ? 0x8 : 0);         // S2, C4 erase page
    packet[6] = hamming84(0);                       // S3
    packet[7] = hamming84(0x8);                     // S4, C5 newsflash 0, C6 subtitle 1
    packet[8] = hamming84(0x1);                     // C7 suppress header, C8 to C10 0
    packet[9] = hamming84(nationalOptionNibble(nationalOption, true));  // C11 serial, C12 to C14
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

std::string subtitleRow(const std::string& text)
{
    const std::string body = text.substr(0, kMaxRowText);
    std::string row;
    row += static_cast<char>(kDoubleHeight);
    row += static_cast<char>(kStartBox);
    row += static_cast<char>(kStartBox);
    row += body;
    row += static_cast<char>(kEndBox);
    row += static_cast<char>(kEndBox);
    const std::size_t indent = (40 - row.size()) / 2;
    row.insert(0, indent, ' ');
    row.resize(40, ' ');
    return row;
}

std::vector<std::u32string> wrapLine(const std::u32string& line)
{
    std::vector<std::u32string> rows;
    std::u32string rest = line;
    while (rest.size() > kMaxRowText) {
        std::size_t cut = rest.rfind(U' ', kMaxRowText);
        std::size_t next = cut + 1;
        if (cut == std::u32string::npos || cut == 0) {
            cut = kMaxRowText;
            next = kMaxRowText;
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

std::vector<std::string> codeSubtitleLines(const std::vector<std::string>& utf8Lines, const NationalSubset& subset)
{
    std::vector<std::string> coded;
    for (const std::string& line : utf8Lines) {
        for (const std::u32string& row : wrapLine(decodeUtf8(line)))
            coded.push_back(encodeTeletextText(row, subset));
    }
    if (coded.size() > kMaxSubtitleLines)
        coded.erase(coded.begin(), coded.end() - static_cast<std::ptrdiff_t>(kMaxSubtitleLines));
    return coded;
}

// ---- a showing of the page

std::vector<DataUnit> subtitlePageUnits(const TeletextPageAddress& address, const NationalSubset& subset,
                                        const std::vector<std::string>& codedLines)
{
    std::vector<DataUnit> units;
    units.push_back(makeDataUnit(headerPacket(address.magazine, address.pageNumber, true, subset.nationalOption)));
    const std::size_t count = std::min(codedLines.size(), kMaxSubtitleLines);
    for (std::size_t i = 0; i < count; ++i) {
        const int row = 22 - 2 * static_cast<int>(count - 1 - i);
        units.push_back(makeDataUnit(rowPacket(address.magazine, row, subtitleRow(codedLines[i]))));
    }
    units.push_back(makeDataUnit(headerPacket(address.magazine, kTimeFillingPage, false, subset.nationalOption)));
    return units;
}

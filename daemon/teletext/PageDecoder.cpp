#include "teletext/PageDecoder.h"

#include "common/Log.h"
#include "teletext/PageRing.h"
#include "teletext/TeletextAcquisition.h"
#include "teletext/TeletextCodes.h"

#include <array>
#include <cstring>

int magazinePages[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
std::uint8_t workPage[kPageBytes];

namespace {

int wantedMagazine = 0;
PagePublisher publisher = nullptr;

// Offsets within a data unit (EN 300 472 4.4): address, then 40 data bytes.
constexpr std::size_t kAddressOffset = 4;
constexpr std::size_t kDataOffset = 6;

// Header bytes after the address (ETS 300 706 9.3.1), as data-unit offsets.
constexpr std::size_t kPageUnits = 6;
constexpr std::size_t kPageTens = 7;
constexpr std::size_t kSubcodeS2 = 9;  // carries C4, erase page, in its bit 3

void publish(TimeStamp pts)
{
    if (publisher != nullptr)
        publisher(workPage, pts);
    else
        stampPage(workPage, pts);
}

// Whether magazine m is transmitting the wanted page (an unknown magazine
// never is, whatever was asked for).
bool isWanted(int m)
{
    return magazinePages[m] >= 0 && magazinePages[m] == txtWantedPage;
}

void blankWorkPage()
{
    std::memset(workPage, ' ', sizeof workPage);
}

}  // namespace

// ---- set-up

void setPagePublisher(PagePublisher p)
{
    publisher = p;
}

void resetPageDecoder()
{
    blankWorkPage();
    for (int& page : magazinePages)
        page = -1;
    wantedMagazine = (txtWantedPage >> 8) & 0xF;
}

// ---- one data unit

void handleDataUnit(const std::uint8_t* unit, std::size_t size, TimeStamp pts)
{
    if (unit == nullptr || size < kDataUnitSize)
        return;
    // EN 300 472 4.4: every byte from the address on is sent LSB first.
    std::array<std::uint8_t, kDataUnitSize> b{};
    for (std::size_t i = kAddressOffset; i < kDataUnitSize; ++i)
        b[i] = reverseBits(unit[i]);

    // Magazine and packet address, Hamming 8/4 (ETS 300 706 7.1.2).
    const int a = hamming84(b[kAddressOffset]);
    const int c = hamming84(b[kAddressOffset + 1]);
    if (a < 0 || c < 0) {
        logPrintf("Vrixd: <Biterror in Packet>\n");
        return;
    }
    const int m = (a & 7) == 0 ? 8 : (a & 7);
    const int y = ((a >> 3) & 1) | (c << 1);

    if (y == 0) {
        // Page header X/0 (ETS 300 706 9.3.1): the magazine's previous page ends.
        if (isWanted(m))
            publish(pts);
        const int units = hamming84(b[kPageUnits]);
        const int tens = hamming84(b[kPageTens]);
        if (units < 0 || tens < 0) {
            magazinePages[m] = -1;
            logPrintf("Vrixd: <Biterror in Page>\n");
            return;
        }
        magazinePages[m] = m * 256 + tens * 16 + units;
        // Page FF only fills time (ETS 300 706 A.1).
        if (tens == 0xF && units == 0xF)
            return;
        if (isWanted(m)) {
            const int s2 = hamming84(b[kSubcodeS2]);
            if (s2 < 0 || (s2 & 8) != 0)
                blankWorkPage();  // C4, erase page
        }
    } else if (isWanted(m) && m == wantedMagazine && y <= kPageRows) {
        std::uint8_t* row = workPage + (y - 1) * kPageColumns;
        for (int i = 0; i < kPageColumns; ++i)
            row[i] = oddParity(b[kDataOffset + static_cast<std::size_t>(i)]);
    }

    if (isWanted(m))
        publish(pts);
}

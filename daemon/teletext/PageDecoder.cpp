#include "teletext/PageDecoder.h"

#include "common/Log.h"
#include "teletext/TeletextCodes.h"

#include <cstring>

namespace {

// Offsets within a data unit (EN 300 472 4.4): address, then 40 data bytes.
constexpr std::size_t kAddressOffset = 4;
constexpr std::size_t kDataOffset = 6;

// Header bytes after the address (ETS 300 706 9.3.1), as data-unit offsets.
constexpr std::size_t kPageUnits = 6;
constexpr std::size_t kPageTens = 7;
constexpr std::size_t kSubcodeS2 = 9;  // carries C4, erase page, in its bit 3

// Packet X/26, the page's enhancement data (ETS 300 706 9.4.2).
constexpr int kEnhancementPacket = 26;

}  // namespace

void PageDecoder::publish(TimeStamp pts)
{
    const std::uint16_t* placed = workEnhancement.apply(workPlaced) ? workPlaced : nullptr;
    if (publisher_)
        publisher_(workPage, placed, pts);
}

// Whether magazine m is transmitting the wanted page (an unknown magazine
// never is, whatever was asked for).
bool PageDecoder::isWanted(int m) const
{
    return magazinePages[m] >= 0 && magazinePages[m] == txtWantedPage;
}

void PageDecoder::blankWorkPage()
{
    std::memset(workPage, ' ', sizeof workPage);
    workEnhancement.clear();
}

// ---- set-up

void PageDecoder::resetPageDecoder(int wantedPage)
{
    txtWantedPage = wantedPage;
    blankWorkPage();
    for (int& page : magazinePages)
        page = -1;
    wantedMagazine = (txtWantedPage >> 8) & 0xF;
}

// ---- one data unit
//
// Most packets belong to pages nobody waits for: their two address bytes
// decide that in two look-ups and a comparison. Headers take a few more
// look-ups; the rows of the wanted page, the page's start and errors go to
// functions of their own so that this path stays short.

namespace {

__attribute__((noinline, cold)) void packetBitError()
{
    logPrintf("Vrixd: <Biterror in Packet>\n");
}

}  // namespace

__attribute__((noinline, cold)) void PageDecoder::pageBitError(int m)
{
    magazinePages[m] = -1;
    logPrintf("Vrixd: <Biterror in Page>\n");
}

// The header of the wanted page begins it (again).
__attribute__((noinline)) void PageDecoder::beginWantedPage(const std::uint8_t* unit, TimeStamp pts)
{
    const int s2 = hamming84Reversed(unit[kSubcodeS2]);
    if (s2 < 0 || (s2 & 8) != 0)
        blankWorkPage();  // C4, erase page
    publish(pts);
}

// Page header X/0 (ETS 300 706 9.3.1) of magazine m: the page it announces.
inline void PageDecoder::handleHeader(const std::uint8_t* unit, int m, TimeStamp pts)
{
    const int number = pageNumberReversed(unit[kPageUnits], unit[kPageTens]);
    if (number < 0) {
        pageBitError(m);
        return;
    }
    const int page = m * 256 + number;
    magazinePages[m] = page;
    // Page FF only fills time (ETS 300 706 A.1).
    if (number == 0xFF)
        return;
    if (page == txtWantedPage)
        beginWantedPage(unit, pts);
}

// A header of the magazine that sends the wanted page ends that page.
// Called for every header of a magazine whose page equals the wanted one,
// which may be an unknown one.
__attribute__((noinline)) void PageDecoder::endWantedPage(const std::uint8_t* unit, int m, TimeStamp pts)
{
    if (isWanted(m))
        publish(pts);
    handleHeader(unit, m, pts);
}

// Packet y (1 to 31) of the wanted page: rows 1 to 23 and the enhancement
// packets X/26 are stored. Called like endWantedPage.
__attribute__((noinline)) void PageDecoder::handleRow(const std::uint8_t* unit, int m, int y, TimeStamp pts)
{
    if (!isWanted(m))
        return;
    if (m == wantedMagazine && y <= kPageRows) {
        std::uint8_t* row = workPage + (y - 1) * kPageColumns;
        const std::uint8_t* data = unit + kDataOffset;
        for (int i = 0; i < kPageColumns; ++i)
            row[i] = oddParityReversed(data[i]);
    } else if (m == wantedMagazine && y == kEnhancementPacket) {
        workEnhancement.store(unit + kDataOffset);
    }
    publish(pts);
}

void PageDecoder::handleDataUnit(const std::uint8_t* unit, std::size_t size, TimeStamp pts)
{
    if (unit == nullptr || size < kDataUnitSize)
        return;
    // EN 300 472 4.4: every byte from the address on travels LSB first; the
    // look-ups undo the reversal and decode in one step, and only the bytes
    // that are used are looked at.

    // Magazine and packet address, Hamming 8/4 (ETS 300 706 7.1.2).
    const int address = packetAddressReversed(unit[kAddressOffset], unit[kAddressOffset + 1]);
    if (address < 0) {
        packetBitError();
        return;
    }
    const int m = address & 0xF;
    const int y = address >> 4;
    // One comparison sends nearly every packet on; that the page is not an
    // unknown one asked for (both -1) is checked on the way to publishing.
    const bool mayBeWanted = magazinePages[m] == txtWantedPage;
    if (y == 0) {
        if (mayBeWanted)
            endWantedPage(unit, m, pts);
        else
            handleHeader(unit, m, pts);
    } else if (mayBeWanted) {
        handleRow(unit, m, y, pts);
    }
}

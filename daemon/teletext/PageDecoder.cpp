#include "teletext/PageDecoder.h"

#include "common/Log.h"
#include "common/TeletextCharacters.h"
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
constexpr std::size_t kControlC11 = 13;  // C11 to C14 in bits 0 to 3

// Packet X/26, the page's enhancement data (ETS 300 706 9.4.2).
constexpr int kEnhancementPacket = 26;

// Packets X/28 of a page and M/29 of a magazine (9.4.2, 9.5.1): designation
// code 0, then triplet 1 with the page function in bits 1 to 4 (0, a basic
// page, in X/28/0 format 1; not used in M/29/0) and the default G0 and G2
// designation in bits 8 to 14, its group in bits 11 to 14.
constexpr int kPagePacket = 28;
constexpr int kMagazinePacket = 29;
constexpr std::size_t kFirstTriplet = kDataOffset + 1;

// The group a packet X/28/0 format 1 or M/29/0 designates; -1 for another
// packet or an uncorrectable one.
int designatedGroup(const std::uint8_t* unit, bool pagePacket)
{
    if (hamming84Reversed(unit[kDataOffset]) != 0)
        return -1;
    const int triplet = hamming2418Reversed(unit + kFirstTriplet);
    if (triplet < 0 || (pagePacket && (triplet & 0xF) != 0))
        return -1;
    return (triplet >> 10) & 0xF;
}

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
    pageGroup_ = -1;
}

int PageDecoder::characterSetCode() const
{
    const int group = pageGroup_ >= 0 ? pageGroup_ : magazineGroup_;
    return (group >= 0 ? group << 3 : kUndesignatedGroup) | nationalOption_;
}

// ---- set-up

void PageDecoder::resetPageDecoder(int wantedPage)
{
    txtWantedPage = wantedPage;
    blankWorkPage();
    for (int& page : magazinePages)
        page = -1;
    wantedMagazine = (txtWantedPage >> 8) & 0xF;
    magazinePacketAddress_ = kMagazinePacket << 4 | wantedMagazine;
    nationalOption_ = 0;
    magazineGroup_ = -1;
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
    // An uncorrectable national option keeps the page's last one.
    const int c11 = hamming84Reversed(unit[kControlC11]);
    if (c11 >= 0)
        nationalOption_ = (c11 & 2) << 1 | (c11 & 4) >> 1 | (c11 & 8) >> 3;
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

// Packet y (1 to 31) of the wanted page: rows 1 to 23, the enhancement
// packets X/26 and the designation of X/28/0 are stored, as is that of M/29/0
// of the wanted magazine. Called like endWantedPage.
__attribute__((noinline)) void PageDecoder::handleRow(const std::uint8_t* unit, int m, int y, TimeStamp pts)
{
    if (y == kMagazinePacket && m == wantedMagazine)
        handleMagazinePacket(unit);
    if (!isWanted(m))
        return;
    if (m == wantedMagazine && y <= kPageRows) {
        std::uint8_t* row = workPage + (y - 1) * kPageColumns;
        const std::uint8_t* data = unit + kDataOffset;
        for (int i = 0; i < kPageColumns; ++i)
            row[i] = oddParityReversed(data[i]);
    } else if (m == wantedMagazine && y == kEnhancementPacket) {
        workEnhancement.store(unit + kDataOffset);
    } else if (m == wantedMagazine && y == kPagePacket) {
        const int group = designatedGroup(unit, true);
        if (group >= 0)
            pageGroup_ = group;
    }
    publish(pts);
}

// Packet M/29 of the wanted magazine, whichever page it is sending.
__attribute__((noinline, cold)) void PageDecoder::handleMagazinePacket(const std::uint8_t* unit)
{
    const int group = designatedGroup(unit, false);
    if (group >= 0)
        magazineGroup_ = group;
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
    } else if (address == magazinePacketAddress_) {
        handleMagazinePacket(unit);
    }
}

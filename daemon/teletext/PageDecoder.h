#pragma once
// Assembly of the wanted teletext page from the packets of all eight
// magazines (ETS 300 706: the page header X/0, rows X/1 to X/23, the
// enhancement packets X/26 and the character set designations of X/28/0 and
// M/29/0).
// Runs on the teletext reader thread only.

#include "common/TimeStamp.h"
#include "teletext/PageEnhancement.h"
#include "teletext/RingPage.h"

#include <cstddef>
#include <cstdint>
#include <functional>

constexpr std::size_t kDataUnitSize = 46;   // data_unit_id, length, 44 bytes
constexpr std::uint8_t kDataUnitLength = 0x2C;
constexpr std::uint8_t kDataUnitEbuTeletext = 0x02;          // non-subtitle data
constexpr std::uint8_t kDataUnitEbuTeletextSubtitle = 0x03;  // subtitle data

// Where a decoder publishes its pages. placed: the characters packet X/26
// places on the page (920 entries, as PageEnhancement::apply gives them),
// nullptr when it places none.
using PagePublisher = std::function<void(const std::uint8_t* page, const std::uint16_t* placed, TimeStamp pts)>;

class PageDecoder {
public:
    // Pages go nowhere until a publisher is set.
    void setPagePublisher(PagePublisher publisher) { publisher_ = std::move(publisher); }

    // Starts a new assembly for wantedPage (magazine x 256 + BCD page
    // number, -1 none): workPage to spaces, every magazine unknown.
    void resetPageDecoder(int wantedPage);

    // One teletext data unit (EN 300 472 4.3: data_unit_id 0x02 or 0x03,
    // length 0x2C) with the PTS it came with. A unit shorter than 46 bytes
    // is ignored.
    void handleDataUnit(const std::uint8_t* unit, std::size_t size, TimeStamp pts);

    int wantedPage() const { return txtWantedPage; }

    // The character set of the page being published (ETS 300 706 15.2):
    // the national option C12 C13 C14 of its last header (C12 the most
    // significant bit) in bits 0 to 2, and the group in bits 3 to 6 that
    // packet X/28/0 format 1 of the page designates or, failing that, packet
    // M/29/0 of its magazine; kUndesignatedGroup instead when neither came.
    // Read by the publisher while it runs.
    int characterSetCode() const;

    // Per magazine (1 to 8), the page its last header announced, in the
    // form of the wanted page; -1 when unknown.
    int magazinePages[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The page being assembled: 23 rows of 40 characters, row i holding
    // packet i + 1.
    std::uint8_t workPage[kPageBytes] = {};
    // Its packets X/26, kept and erased with its rows.
    PageEnhancement workEnhancement;

private:
    void publish(TimeStamp pts);
    bool isWanted(int m) const;
    void blankWorkPage();
    void pageBitError(int m);
    void beginWantedPage(const std::uint8_t* unit, TimeStamp pts);
    void handleHeader(const std::uint8_t* unit, int m, TimeStamp pts);
    void endWantedPage(const std::uint8_t* unit, int m, TimeStamp pts);
    void handleRow(const std::uint8_t* unit, int m, int y, TimeStamp pts);
    void handleMagazinePacket(const std::uint8_t* unit);

    int txtWantedPage = -1;
    int wantedMagazine = 0;
    PagePublisher publisher_;
    // What workEnhancement places on workPage, made at every publication.
    std::uint16_t workPlaced[kPageBytes] = {};
    // The character set: the wanted page's national option, and the groups
    // designated by its X/28/0 (erased with its rows) and by M/29/0 of the
    // wanted magazine (kept for the reader's life); -1 for none.
    int nationalOption_ = 0;
    int pageGroup_ = -1;
    int magazineGroup_ = -1;
    int magazinePacketAddress_ = -1;  // the address of M/29 of the wanted magazine, as the look-ups give it
};

#include "teletext/PageRing.h"

#include "common/Log.h"
#include "display/FrameBuffer.h"
#include "display/NationalCharsets.h"
#include "teletext/RowColours.h"
#include "teletext/TeletextPresentation.h"

#include <cstring>

namespace {

// Spacing attributes of ETS 300 706 12.2.
constexpr std::uint8_t kEndBox = 0x0A;
constexpr std::uint8_t kStartBox = 0x0B;
constexpr std::uint8_t kDoubleHeight = 0x0D;

constexpr int kProbeColumn = 360;
constexpr int kScreenLines = 576;

bool isBlankRow(const std::uint8_t* row)
{
    for (int i = 0; i < kPageColumns; ++i)
        if (row[i] != ' ')
            return false;
    return true;
}

}  // namespace

// ---- the ring

TeletextPresentation::TeletextPresentation(const Settings& settings, std::function<bool()> bandDisabled)
    : settings(settings), bandDisabled_(std::move(bandDisabled))
{
    resetPageRing();
    clearShownPage();
    std::memset(rowText, 0, sizeof rowText);
}

void TeletextPresentation::resetPageRing()
{
    ringWrite = 0;
    ringRead = 0;
    placedWrite = 0;
    std::memset(pageRing, 0, sizeof pageRing);
}

void TeletextPresentation::clearShownPage()
{
    std::memset(shownPage, ' ', sizeof shownPage);
    std::memset(shownPlaced, 0, sizeof shownPlaced);
}

// Where count placed characters fit in the pool behind those of the
// versions not yet shown (which lie from the oldest one's on, in a circle):
// after the last ones, or from the pool's start when the end has no room.
bool TeletextPresentation::placedRoom(int count, int& from) const
{
    from = 0;
    if (ringRead == ringWrite)
        return true;
    const int oldest = pageRing[ringRead].placedFrom;
    if (placedWrite >= oldest) {
        if (placedWrite + count <= kPlacedPoolSize) {
            from = placedWrite;
            return true;
        }
        return count < oldest;
    }
    from = placedWrite;
    return placedWrite + count < oldest;
}

void TeletextPresentation::placedOf(const RingPage& page, std::uint16_t* placed) const
{
    std::memset(placed, 0, kPageBytes * sizeof *placed);
    for (int k = 0; k < page.placedCount; ++k) {
        const PlacedChar& c = placedPool[page.placedFrom + k];
        placed[c.at] = c.code;
    }
}

int TeletextPresentation::addRingPage(const std::uint8_t* page, TimeStamp time, const std::uint16_t* placed,
                                      int characterSetCode)
{
    const auto table = static_cast<std::uint8_t>(pageNationalTable(characterSetCode, currentLanguage));
    PlacedChar fresh[kPageBytes];
    int count = 0;
    for (int i = 0; placed != nullptr && i < kPageBytes; ++i)
        if (placed[i] != 0)
            fresh[count++] = {static_cast<std::uint16_t>(i), placed[i]};
    // The last version added keeps its characters in the pool until the
    // next one is written.
    const RingPage& last = pageRing[ringWrite == 0 ? kRingSlots - 1 : ringWrite - 1];
    if (std::memcmp(page, last.text, kPageBytes) == 0 && table == last.nationalTable && count == last.placedCount &&
        std::memcmp(fresh, placedPool + last.placedFrom, static_cast<std::size_t>(count) * sizeof *fresh) == 0)
        return -1;
    // The writer never overwrites a version not yet shown: at the bound the
    // oldest of them goes, and says so.
    int from = 0;
    while ((ringWrite + 1) % kRingSlots == ringRead || !placedRoom(count, from)) {
        logPrintf("Vrixd: page ring full, oldest version not yet shown dropped\n");
        ringRead = (ringRead + 1) % kRingSlots;
    }
    RingPage& slot = pageRing[ringWrite];
    std::memcpy(slot.text, page, kPageBytes);
    slot.time = time;
    slot.nationalTable = table;
    slot.placedFrom = static_cast<std::uint16_t>(from);
    slot.placedCount = static_cast<std::uint16_t>(count);
    std::memcpy(placedPool + from, fresh, static_cast<std::size_t>(count) * sizeof *fresh);
    placedWrite = from + count;
    ringWrite = (ringWrite + 1) % kRingSlots;
    return 1;
}

// ---- subtitle rows (ETS 300 706 12.2: double height, start box twice)

int extractSubtitleText(const std::uint8_t* row, char* text, int* firstColumn)
{
    text[0] = '\0';
    int k = -1;
    for (int i = 0; i < kPageColumns; ++i)
        if (row[i] == kDoubleHeight) {
            k = i;
            break;
        }
    if (k < 0)
        return 0;
    // Starts two columns past the code because row[i - 1] is the first candidate for a start box:
    // 0x0D in column 5 with start boxes in 6 and 7 stops at i = 7, and the text is sought from 8.
    // A code in column 39 gives 41, hence -1.
    int i = k + 2;
    while (i < kPageColumns && !(row[i - 1] == kStartBox && row[i] == kStartBox))
        ++i;
    if (i >= kPageColumns)
        return -1;
    int from = i + 1;
    while (from < kPageColumns && row[from] == ' ')
        ++from;
    if (from >= kPageColumns || row[from] == kEndBox)
        return -1;
    if (firstColumn != nullptr)
        *firstColumn = from;
    int n = 0;
    // Each column gives exactly one character, so text[n] belongs to column from + n;
    // presentDuePage relies on this when it passes freshPlaced + from.
    for (int j = from; j < kPageColumns && row[j] != kEndBox; ++j)
        text[n++] = row[j] < 0x20 ? ' ' : static_cast<char>(row[j]);
    text[n] = '\0';
    return 1;
}

// ---- presentation

int TeletextPresentation::presentDuePage(const StcSource& clock)
{
    if (ringRead == ringWrite)
        return 0;
    const int p = ringRead;
    TimeStamp stc = 0;
    clock(stc);
    const std::int64_t d = timeDiff(pageRing[p].time, stc);
    if (d > kDueWindow && d <= kPtsAheadLimit)
        return 0;

    // Something else on screen (the host's menus): the page goes unseen.
    for (int y = 0; y < kScreenLines; y += 2)
        if (isForeignPixel(kProbeColumn, y)) {
            ringRead = (p + 1) % kRingSlots;
            return 0;
        }

    // The band of the rows shown so far is not cleared here: redrawRows
    // replaces it with the new rows in one copy, so that the screen never
    // shows it empty between two versions.
    ringRead = (p + 1) % kRingSlots;
    std::uint16_t placed[kPageBytes];
    placedOf(pageRing[p], placed);

    // Under another national table every row is new.
    const bool sameTable = pageRing[p].nationalTable == shownTable;
    shownTable = pageRing[p].nationalTable;
    for (int j = 0; j < kPageRows; ++j) {
        const std::uint8_t* fresh = pageRing[p].text + j * kPageColumns;
        const std::uint16_t* freshPlaced = placed + j * kPageColumns;
        std::uint8_t* old = shownPage[j];
        if (sameTable && std::memcmp(fresh, old, kPageColumns) == 0 &&
            std::memcmp(freshPlaced, shownPlaced[j], sizeof shownPlaced[j]) == 0)
            continue;
        if (!isBlankRow(old))
            clearRowText(j);
        std::memcpy(old, fresh, kPageColumns);
        std::memcpy(shownPlaced[j], freshPlaced, sizeof shownPlaced[j]);
        if (isBlankRow(fresh))
            continue;
        char text[kPageColumns + 1];
        int from = 0;
        const int found = extractSubtitleText(fresh, text, &from);
        if (found == 0)
            continue;
        if (found < 0) {
            logPrintf("Vrixd: Argh...not a sub???\n");
            dumpPage(pageRing[p].text);
            continue;
        }
        if (screen != nullptr)
            screen->setNationalTable(shownTable);
        // The log keeps the row's own characters, and then the characters
        // the drawing shows (national table, packet X/26, no italic markers).
        logPrintf("Subtitle@%d:%s\n", j, text);
        if (screen != nullptr)
            logPrintf("Drawn@%d:%s\n", j, screen->drawnText(text, freshPlaced + from).c_str());
        std::uint8_t colours[kPageColumns];
        rowForegroundColours(fresh, colours);
        setRowText(j, text, freshPlaced + from, colours + from);
    }
    return 1;
}

#define VRIX_C10 "%c%c%c%c%c%c%c%c%c%c"

void dumpPage(const std::uint8_t* page)
{
    for (int r = 0; r < kPageRows; ++r) {
        const std::uint8_t* c = page + r * kPageColumns;
        // The row's 40 bytes as they are, control codes included.
        logPrintf("r=%d[" VRIX_C10 VRIX_C10 VRIX_C10 VRIX_C10 "]\n", r, c[0], c[1], c[2], c[3], c[4], c[5],
                  c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15], c[16], c[17], c[18], c[19],
                  c[20], c[21], c[22], c[23], c[24], c[25], c[26], c[27], c[28], c[29], c[30], c[31], c[32],
                  c[33], c[34], c[35], c[36], c[37], c[38], c[39]);
    }
}

#undef VRIX_C10

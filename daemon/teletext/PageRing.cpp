#include "teletext/PageRing.h"

#include "common/Log.h"
#include "display/FrameBuffer.h"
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
    std::memset(pageRing, 0, sizeof pageRing);
}

void TeletextPresentation::clearShownPage()
{
    std::memset(shownPage, ' ', sizeof shownPage);
    std::memset(shownPlaced, 0, sizeof shownPlaced);
}

int TeletextPresentation::addRingPage(const std::uint8_t* page, TimeStamp time, const std::uint16_t* placed)
{
    const int prev = ringWrite == 0 ? kRingSlots - 1 : ringWrite - 1;
    const RingPage& last = pageRing[prev];
    if (std::memcmp(page, last.text, kPageBytes) == 0 && (placed != nullptr) == last.anyPlaced &&
        (placed == nullptr || std::memcmp(placed, last.placed, sizeof last.placed) == 0))
        return -1;
    RingPage& slot = pageRing[ringWrite];
    std::memcpy(slot.text, page, kPageBytes);
    slot.time = time;
    slot.anyPlaced = placed != nullptr;
    if (placed != nullptr)
        std::memcpy(slot.placed, placed, sizeof slot.placed);
    else
        std::memset(slot.placed, 0, sizeof slot.placed);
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
    if (d > kDueWindow && d < kPtsAheadLimit)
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

    for (int j = 0; j < kPageRows; ++j) {
        const std::uint8_t* fresh = pageRing[p].text + j * kPageColumns;
        const std::uint16_t* freshPlaced = pageRing[p].placed + j * kPageColumns;
        std::uint8_t* old = shownPage[j];
        if (std::memcmp(fresh, old, kPageColumns) == 0 &&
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
            screen->setCharset(currentLanguage);
        // The log keeps the row's own characters, and then the characters
        // the drawing shows (national table, packet X/26, no italic markers).
        logPrintf("Subtitle@%d:%s\n", j, text);
        if (screen != nullptr)
            logPrintf("Drawn@%d:%s\n", j, screen->drawnText(text, freshPlaced + from).c_str());
        setRowText(j, text, freshPlaced + from);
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

// The segment decoder: PES header checks, the segment walk, page, region,
// CLUT and object segments, the page-state rules and the limits.

#include "display/Palette.h"
#include "dvbsub/DvbFixtures.h"
#include "dvbsub/SubtitleDecoder.h"
#include "support/CaptureStderr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace dvbfix;

namespace {

class DecoderTest : public ::testing::Test {
protected:
    // Decodes a packet and returns what the decoder logged.
    std::string decode(const Bytes& packet)
    {
        CaptureStderr log;
        subtitle_process_pes(subtitleDecoder, packet.data(), static_cast<int>(packet.size()));
        return log.text();
    }

    std::vector<int> placementIds(int page_id)
    {
        std::vector<int> ids;
        SubtitlePage* page = subtitle_find_page(subtitleDecoder, page_id);
        for (RegionPlacement* p = page ? page->placements.get() : nullptr; p != nullptr; p = p->next.get())
            ids.push_back(p->region_id);
        return ids;
    }

    SubtitleDecoder subtitleDecoder;
};

}  // namespace

// ---- PES header

TEST_F(DecoderTest, PesHeaderProblemsAreLoggedAndDropThePacket)
{
    struct Case {
        const char* name;
        Bytes packet;
        std::string message;
    };
    Bytes badStart = pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}}));
    badStart[2] = 0x02;
    Bytes badStream = pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}}));
    badStream[3] = 0xBE;
    Bytes teletext = pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}}));
    teletext[14] = 0x10;
    const Case cases[] = {
        {"start code", badStart, "subtitle_process_pes: invalid startcode 00 00 02\n"},
        {"stream_id", badStream, "subtitle_process_pes: invalid stream_id be\n"},
        {"data identifier", teletext, "data identifier is 0x10, but not 0x20\n"},
        {"no segments", {0x00, 0x00, 0x01, 0xBD, 0x00, 0x05, 0x81, 0x00, 0x00, 0x20, 0x00}, "no data left (0)\n"},
        {"header only", {0x00, 0x00, 0x01, 0xBD, 0x00, 0x03, 0x81, 0x00, 0x00}, "no data left (-2)\n"},
        {"header length past the packet", {0x00, 0x00, 0x01, 0xBD, 0x00, 0x04, 0x81, 0x00, 0xFF, 0x20},
         "no data left (-256)\n"},
        {"too short for a header", {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00}, "subtitle_process_pes: packet too short (6)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.packet), c.message);
        EXPECT_EQ(subtitle_find_page(subtitleDecoder, 1), nullptr);
    }
}

TEST_F(DecoderTest, SegmentWalkStopsAtWhatDoesNotFit)
{
    // A segment whose length runs past the packet is not decoded.
    Bytes segments = pageComposition(1, 5, 0, 2, {{0, 0, 0}});
    Bytes cut = pageComposition(2, 5, 0, 2, {{0, 0, 0}});
    cut[5] = 0x40;
    append(segments, cut);
    Bytes packet = pes(segments);
    packet.pop_back();  // no end marker
    EXPECT_EQ(decode(packet), "strange data at the end\n");
    EXPECT_NE(subtitle_find_page(subtitleDecoder, 1), nullptr);
    EXPECT_EQ(subtitle_find_page(subtitleDecoder, 2), nullptr);

    // The end marker after the last segment is no strange data.
    EXPECT_EQ(decode(pes(pageComposition(3, 5, 0, 2, {}))), "");
}

TEST_F(DecoderTest, UnhandledAndStuffingSegmentsAreSkipped)
{
    // A display definition of 720 x 576 is taken silently.
    const Bytes packet = pes(concat({segment(0x14, 1, {0, 0x02, 0xCF, 0x02, 0x3F}), segment(0x16, 1, {1, 2}),
                                     segment(0xFF, 1, {1, 2, 3}), pageComposition(1, 5, 0, 2, {{7, 0, 0}})}));
    EXPECT_EQ(decode(packet), "unhandled segment type 16\n");
    EXPECT_EQ(placementIds(1), std::vector<int>{7});
}

// ---- display definition

TEST_F(DecoderTest, DisplayDefinitionSaysOnceAnEpochThatAnHdDisplayIsNotShown)
{
    subtitleDecoder.display = 1;
    const auto displaySet = [](int version, int state, const Bytes& definition) {
        return pes(concat({definition, pageComposition(1, 5, version, state, {{0, 100, 800}}),
                           regionComposition(1, 0, version, 1000, 60, 2, 0, {{1, 0, 0}}, true, 0, 2, 0),
                           endOfDisplaySet(1)}));
    };
    const std::string note = "display of 1920x1080 pixels is larger than the screen, not shown\n";
    // An HD service's display sets: one line for the epoch, none for its
    // regions, nothing kept or drawn.
    std::string log = decode(displaySet(0, 2, displayDefinition(1, 0, 1920, 1080)));
    for (int version = 1; version < 6; ++version)
        log += decode(displaySet(version, version % 2, displayDefinition(1, 0, 1920, 1080)));
    EXPECT_EQ(log, note);
    SubtitlePage* page = subtitle_find_page(subtitleDecoder, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->regions, nullptr);
    EXPECT_EQ(subtitleDecoder.pixelBytes, 0u);
    EXPECT_EQ(subtitleDecoder.left, kDisplayWidth);  // nothing drawn
    // A new epoch says it again.
    EXPECT_EQ(decode(displaySet(6, 2, displayDefinition(1, 0, 1920, 1080))), note);

    // Back to a display the screen has: its regions are kept and drawn; a
    // window places them.
    EXPECT_EQ(decode(pes(concat({displayDefinition(1, 1, 720, 576, {40, 679, 20, 555}),
                                 pageComposition(1, 5, 7, 1, {{0, 10, 400}}),
                                 regionComposition(1, 0, 7, 100, 20, 2, 0, {}, true, 0, 2, 0), endOfDisplaySet(1)}))),
              "");
    ASSERT_NE(subtitle_find_region(page, 0), nullptr);
    EXPECT_EQ(subtitleDecoder.left, 50);
    EXPECT_EQ(subtitleDecoder.top, 420);
    // A smaller display, and one cut short of its window: the latter is not taken.
    decode(pes(displayDefinition(1, 2, 352, 288)));
    EXPECT_EQ(subtitleDecoder.displayDefinition.width, 352);
    EXPECT_EQ(subtitleDecoder.displayDefinition.windowX, 0);
    decode(pes(segment(0x14, 1, {0x38, 0x07, 0x7F, 0x04, 0x37, 0, 0})));
    EXPECT_EQ(subtitleDecoder.displayDefinition.width, 352);

    // The reader's next start: the default display again.
    decode(pes(displayDefinition(1, 4, 1920, 1080)));
    subtitle_free_pages(subtitleDecoder);
    EXPECT_EQ(subtitleDecoder.displayDefinition.width, kDisplayWidth);
    EXPECT_EQ(subtitleDecoder.displayDefinition.height, kDisplayHeight);
}

// Display definitions are repeated in every display set with the same
// version; one hit by a bit error must not hide the epoch's subtitles, nor
// a correct one be kept over a damaged one.
TEST_F(DecoderTest, DisplayDefinitionIsComparedByContentNotVersion)
{
    subtitleDecoder.display = 1;
    Bytes flipped = displayDefinition(1, 0, 720, 576);
    flipped[8] ^= 0x10;  // display_width 719 read as 735
    const Bytes correct = displayDefinition(1, 0, 720, 576);
    struct Step {
        bool damaged;
        bool shown;
    };
    // The first after the start damaged, then correct copies; later one
    // damaged copy more.
    const Step steps[] = {{true, false}, {false, true}, {false, true}, {true, false}, {false, true}};
    std::string log;
    int version = 0;
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n);
        const int y = 300 + 40 * n++;
        const Bytes& definition = step.damaged ? flipped : correct;
        log += decode(pes(concat({definition, pageComposition(1, 5, version++ % 16, 2, {{0, 100, y}}),
                                  regionComposition(1, 0, 0, 100, 20, 2, 0, {}, true, 0, 2, 0), endOfDisplaySet(1)})));
        EXPECT_EQ(subtitleDecoder.displayDefinition.width, step.damaged ? 736 : 720);
        EXPECT_EQ(subtitleDecoder.top, step.shown ? y : kDisplayHeight);
        EXPECT_EQ(subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0) != nullptr, step.shown);
        // The subtitle's end: an empty page, the correct display again.
        decode(pes(concat({correct, pageComposition(1, 5, version++ % 16, 2, {}), endOfDisplaySet(1)})));
        EXPECT_EQ(subtitleDecoder.top, kDisplayHeight);
    }
    const std::string note = "display of 736x576 pixels is larger than the screen, not shown\n";
    EXPECT_EQ(log, note + note);
}

// ---- page composition

TEST_F(DecoderTest, PageStateRulesForPlacements)
{
    decode(pes(pageComposition(1, 5, 0, 2, {{1, 10, 20}, {2, 10, 40}})));
    EXPECT_EQ(placementIds(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(subtitleDecoder.displayChanged, 1);
    subtitleDecoder.displayChanged = 0;

    // Same version: ignored.
    decode(pes(pageComposition(1, 9, 0, 2, {{5, 0, 0}})));
    EXPECT_EQ(placementIds(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(subtitle_find_page(subtitleDecoder, 1)->page_time_out, 5);
    EXPECT_EQ(subtitleDecoder.displayChanged, 0);

    // Normal case: the regions the page shows now, an update of the display.
    decode(pes(pageComposition(1, 7, 1, 0, {{2, 0, 0}, {3, 0, 0}})));
    EXPECT_EQ(placementIds(1), (std::vector<int>{2, 3}));
    EXPECT_EQ(subtitleDecoder.displayChanged, 1);
    EXPECT_EQ(subtitle_find_page(subtitleDecoder, 1)->page_time_out, 7);

    // Mode change with three regions.
    decode(pes(pageComposition(1, 7, 2, 2, {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}})));
    EXPECT_EQ(placementIds(1), (std::vector<int>{4, 5, 6}));

    // Acquisition point without regions: an empty page.
    decode(pes(pageComposition(1, 7, 3, 1, {})));
    EXPECT_TRUE(placementIds(1).empty());

    const SubtitlePage* page = subtitle_find_page(subtitleDecoder, 1);
    EXPECT_EQ(page->page_version_number, 3);
    decode(pes(pageComposition(1, 7, 4, 2, {{9, 0x123, 0x0456}})));
    EXPECT_EQ(page->placements->region_horizontal_address, 0x123);
    EXPECT_EQ(page->placements->region_vertical_address, 0x456);
}

TEST_F(DecoderTest, ModeChangeStartsANewEpochAndAcquisitionPointKeepsIt)
{
    const Bytes definitions = concat({regionComposition(1, 0, 3, 4, 2, 2, 1, {}, true, 0, 5, 0),
                                      clutDefinition(1, 1, 0, {{5, 0x40, 235, 128, 128, 0}})});
    decode(pes(concat({pageComposition(1, 5, 0, 2, {{0, 0, 0}}), definitions})));
    SubtitlePage* page = subtitle_find_page(subtitleDecoder, 1);
    SubtitleRegion* region = subtitle_find_region(page, 0);
    ASSERT_NE(region, nullptr);
    region->pixels[0] = 9;  // as an object would have painted it

    // An acquisition point with the same versions: everything kept.
    decode(pes(concat({pageComposition(1, 5, 1, 1, {{0, 0, 0}}),
                       regionComposition(1, 0, 3, 4, 2, 2, 1, {}, true, 0, 6, 0),
                       clutDefinition(1, 1, 0, {{5, 0x40, 16, 128, 128, 0}})})));
    EXPECT_EQ(subtitle_find_region(page, 0), region);
    EXPECT_EQ(region->pixels[0], 9);
    EXPECT_EQ(subtitle_find_clut(page, 1)->colours4[5], subtitle_clut_colour(235, 128, 128, 0));

    // A mode change: the same versions are taken anew.
    decode(pes(concat({pageComposition(1, 5, 2, 2, {{0, 0, 0}}),
                       regionComposition(1, 0, 3, 4, 2, 2, 1, {}, true, 0, 6, 0),
                       clutDefinition(1, 1, 0, {{5, 0x40, 16, 128, 128, 0}})})));
    region = subtitle_find_region(page, 0);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->pixels, std::vector<std::uint8_t>(8, 6));
    EXPECT_EQ(subtitle_find_clut(page, 1)->colours4[5], subtitle_clut_colour(16, 128, 128, 0));
    EXPECT_EQ(subtitleDecoder.pixelBytes, 8u);

    // A mode change alone leaves no region and no CLUT of the old epoch.
    decode(pes(pageComposition(1, 5, 3, 2, {{0, 0, 0}})));
    EXPECT_EQ(page->regions, nullptr);
    EXPECT_EQ(page->cluts, nullptr);
    EXPECT_EQ(subtitleDecoder.pixelBytes, 0u);
}

TEST_F(DecoderTest, OnlyTheChosenPagesAreDecoded)
{
    subtitleDecoder.compositionPageId = 2;
    subtitleDecoder.ancillaryPageId = 7;
    decode(pes(concat({pageComposition(1, 5, 0, 2, {{0, 0, 0}}), pageComposition(2, 5, 0, 2, {{0, 0, 0}}),
                       regionComposition(2, 0, 0, 4, 2, 2, 3, {{9, 0, 0}}),
                       clutDefinition(7, 3, 0, {{1, 0x40, 235, 128, 128, 0}}),
                       objectData(7, 9, 0, {0x11, 0x10, 0x00, 0xF0}, {})})));
    EXPECT_EQ(subtitle_find_page(subtitleDecoder, 1), nullptr);
    SubtitlePage* composition = subtitle_find_page(subtitleDecoder, 2);
    ASSERT_NE(composition, nullptr);
    // The ancillary page's CLUT and object serve the composition page.
    SubtitlePage* ancillary = subtitle_ancillary_page(subtitleDecoder, composition);
    ASSERT_NE(ancillary, nullptr);
    EXPECT_EQ(ancillary->page_id, 7);
    EXPECT_NE(subtitle_find_clut(ancillary, 3), nullptr);
    EXPECT_EQ(subtitle_find_region(composition, 0)->pixels, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));

    // Every page when none is chosen.
    subtitleDecoder.compositionPageId = subtitleDecoder.ancillaryPageId = -1;
    decode(pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}})));
    EXPECT_NE(subtitle_find_page(subtitleDecoder, 1), nullptr);
}

TEST_F(DecoderTest, PageCompositionLengthMismatchIsLogged)
{
    Bytes page = pageComposition(1, 5, 0, 2, {{1, 0, 0}});
    page.insert(page.end(), {0xAA, 0xBB, 0xCC});
    page[5] = static_cast<std::uint8_t>(page.size() - 6);
    EXPECT_EQ(decode(pes(page)), "8 != 11\n");
    EXPECT_EQ(placementIds(1), std::vector<int>{1});
}

TEST_F(DecoderTest, PageHoldsAtMostItsLimitOfPlacements)
{
    Bytes d{5, 0x0B};
    for (int i = 0; i < 400; ++i)
        d.insert(d.end(), {static_cast<std::uint8_t>(i), 0xFF, 0, 0, 0, 0});
    decode(pes(segment(0x10, 1, d)));
    EXPECT_EQ(static_cast<int>(placementIds(1).size()), kMaxRegionPlacements);
}

// ---- region composition

TEST_F(DecoderTest, RegionForAPageNeverComposedIsIgnored)
{
    EXPECT_EQ(decode(pes(regionComposition(0x22, 0x0B, 0, 100, 20, 2, 0, {}))),
              "ignoring region b, since page 22 doesn't yet exist.\n");
}

TEST_F(DecoderTest, RegionFillAndVersions)
{
    decode(pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}})));
    decode(pes(regionComposition(1, 0, 0, 100, 20, 2, 0, {{1, 0, 0}}, true, 0x80, 3, 1)));
    SubtitleRegion* region = subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->pixels, std::vector<std::uint8_t>(2000, 3));  // the raw 4-bit fill code
    EXPECT_EQ(region->objectCount, 1);

    // Same version: ignored, buffer kept.
    region->pixels[0] = 0xF9;
    decode(pes(regionComposition(1, 0, 0, 50, 10, 2, 0, {}, true, 0, 5, 0)));
    EXPECT_EQ(region->region_width, 100);
    EXPECT_EQ(region->pixels[0], 0xF9);

    // New version: new buffer, object placements dropped; 2-bit and 8-bit fills.
    decode(pes(regionComposition(1, 0, 1, 50, 10, 1, 0, {}, true, 0x80, 3, 2)));
    EXPECT_EQ(region->pixels, std::vector<std::uint8_t>(500, 2));
    EXPECT_EQ(region->objectCount, 0);
    EXPECT_EQ(region->objects, nullptr);
    decode(pes(regionComposition(1, 0, 2, 5, 2, 3, 0, {}, true, 0x80, 3, 2)));
    EXPECT_EQ(region->pixels, std::vector<std::uint8_t>(10, 0x80));

    // Without the fill flag a new version keeps the region's pixels (live
    // subtitles add a word at a time); its placements are the new list.
    region->pixels[3] = 0x42;  // as an object would have painted it
    decode(pes(regionComposition(1, 0, 3, 5, 2, 3, 0, {{4, 1, 0}}, false, 0x11, 3, 2)));
    std::vector<std::uint8_t> kept(10, 0x80);
    kept[3] = 0x42;
    EXPECT_EQ(region->pixels, kept);
    EXPECT_EQ(region->objectCount, 1);
    EXPECT_EQ(region->codeCount[0x80], 10u);
    // With it the region is filled with its code.
    decode(pes(regionComposition(1, 0, 4, 5, 2, 3, 0, {}, true, 0x11, 3, 2)));
    EXPECT_EQ(region->pixels, std::vector<std::uint8_t>(10, 0x11));
    EXPECT_EQ(region->objectCount, 0);
    EXPECT_EQ(region->codeCount[0x80], 0u);
    EXPECT_EQ(region->codeCount[0x11], 10u);
    // Another size or depth: a new buffer, filled with the code of its depth
    // whatever the flag.
    decode(pes(regionComposition(1, 0, 5, 5, 3, 3, 0, {}, false, 0x22, 3, 2)));
    EXPECT_EQ(region->pixels, std::vector<std::uint8_t>(15, 0x22));
    decode(pes(regionComposition(1, 0, 6, 5, 3, 1, 0, {}, false, 0x22, 3, 2)));
    EXPECT_EQ(region->pixels, std::vector<std::uint8_t>(15, 2));
    EXPECT_EQ(subtitleDecoder.pixelBytes, 15u);
    // A new region too, and one new in the epoch after a mode change.
    decode(pes(regionComposition(1, 1, 0, 2, 2, 2, 0, {}, false, 0, 5, 0)));
    EXPECT_EQ(subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 1)->pixels, std::vector<std::uint8_t>(4, 5));
    decode(pes(concat({pageComposition(1, 5, 1, 2, {{0, 0, 0}}),
                       regionComposition(1, 0, 6, 5, 3, 1, 0, {}, false, 0x22, 3, 1)})));
    region = subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->pixels, std::vector<std::uint8_t>(15, 1));
    EXPECT_EQ(subtitleDecoder.pixelBytes, 15u);
}

TEST_F(DecoderTest, RegionOfInvalidDepthIsCleared)
{
    decode(pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}})));
    EXPECT_EQ(decode(pes(regionComposition(1, 0, 0, 4, 4, 5, 0, {}, true, 9, 9, 1))), "!!!! invalid depth\n");
    SubtitleRegion* region = subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0);
    EXPECT_EQ(region->pixels, std::vector<std::uint8_t>(16, 0));
}

TEST_F(DecoderTest, RegionsLargerThanTheDisplayAreIgnored)
{
    decode(pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}})));
    EXPECT_EQ(decode(pes(regionComposition(1, 0, 0, 65535, 65535, 2, 0, {}))),
              "region 0 of 65535x65535 pixels does not fit the display, ignored\n");
    EXPECT_EQ(subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0), nullptr);
    EXPECT_EQ(decode(pes(regionComposition(1, 1, 0, 721, 10, 2, 0, {}))),
              "region 1 of 721x10 pixels does not fit the display, ignored\n");
    EXPECT_EQ(decode(pes(regionComposition(1, 2, 0, 720, 576, 2, 0, {}))), "");
    EXPECT_EQ(subtitleDecoder.pixelBytes, 720u * 576u);
}

TEST_F(DecoderTest, AllRegionsTogetherStayWithinThePixelBudget)
{
    for (int page = 1; page <= 3; ++page) {
        decode(pes(pageComposition(page, 5, 0, 2, {})));
        for (int region = 0; region < 8; ++region)
            decode(pes(regionComposition(page, region, 0, 720, 576, 2, 0, {})));
    }
    EXPECT_LE(subtitleDecoder.pixelBytes, kRegionPixelBudget);
    EXPECT_EQ(subtitleDecoder.pixelBytes, kRegionPixelBudget);
    // A new version of a held region may take its own place again.
    EXPECT_EQ(decode(pes(regionComposition(1, 0, 1, 720, 576, 2, 0, {}))), "");
    EXPECT_NE(decode(pes(regionComposition(3, 7, 0, 10, 10, 2, 0, {}))).find("exceeds the pixel memory"),
              std::string::npos);
}

TEST_F(DecoderTest, RecordsOfAllPagesStayWithinTheirLimits)
{
    const auto countAll = [this] {
        int regions = 0, cluts = 0, objects = 0;
        for (SubtitlePage* p = subtitleDecoder.pages.get(); p != nullptr; p = p->next.get()) {
            for (SubtitleRegion* r = p->regions.get(); r != nullptr; r = r->next.get()) {
                ++regions;
                objects += r->objectCount;
            }
            for (SubtitleClut* c = p->cluts.get(); c != nullptr; c = c->next.get())
                ++cluts;
        }
        return std::vector<int>{regions, cluts, objects};
    };
    std::string log;
    for (int page = 1; page <= 2; ++page) {
        decode(pes(pageComposition(page, 5, 0, 2, {})));
        for (int id = 0; id < 200; ++id) {
            log += decode(pes(regionComposition(page, id, 0, 1, 1, 2, 0, {})));
            log += decode(pes(clutDefinition(page, id, 0, {{1, 0x40, 100, 128, 128, 0}})));
        }
    }
    EXPECT_EQ(countAll(), (std::vector<int>{kMaxRegions, kMaxCluts, 0}));
    EXPECT_NE(log.find("too many regions, region 38 of page 02 ignored\n"), std::string::npos);
    EXPECT_NE(log.find("too many CLUTs, CLUT 40 of page 01 ignored\n"), std::string::npos);

    // Object placements: 1024 a region at the most, 4096 in all.
    Bytes d{0x00, 0x17, 0x00, 0x01, 0x00, 0x01, 0x0B, 0x00, 0x00, 0x03};  // version 1, 1 x 1
    for (int i = 0; i < 1100; ++i)
        d.insert(d.end(), {0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
    for (int id = 0; id < 6; ++id) {
        d[0] = static_cast<std::uint8_t>(id);
        decode(pes(segment(0x11, 1, d)));
    }
    EXPECT_EQ(subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0)->objectCount, kMaxObjectPlacements);
    EXPECT_EQ(countAll()[2], kMaxAllObjectPlacements);
}

TEST_F(DecoderTest, RegionObjectPlacementsAndTheirLength)
{
    decode(pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}})));
    Bytes region = regionComposition(1, 0, 0, 100, 20, 2, 0, {{0x1234, 0xABC, 0x7FF}});
    // A character object with its codes, and two stray bytes.
    region.insert(region.end(), {0x00, 0x09, 0x40 | 0x10, 0x05, 0x00, 0x06, 0x0E, 0x0F, 0xEE, 0xEE});
    region[5] = static_cast<std::uint8_t>(region.size() - 6);
    EXPECT_EQ(decode(pes(region)), "too less data! (26 < 24)\n");
    SubtitleRegion* r = subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0);
    ASSERT_EQ(r->objectCount, 2);
    EXPECT_EQ(r->objects->object_id, 0x1234);
    EXPECT_EQ(r->objects->object_horizontal_position, 0xABC);
    EXPECT_EQ(r->objects->object_vertical_position, 0x7FF);
    const ObjectPlacement* second = r->objects->next.get();
    EXPECT_EQ(second->object_type, 1);
    EXPECT_EQ(second->object_provider_flag, 1);
    EXPECT_EQ(second->foreground_pixel_code, 0x0E);
    EXPECT_EQ(second->background_pixel_code, 0x0F);
}

// ---- CLUT definition

TEST_F(DecoderTest, ClutEntriesByTheirIdAndFlags)
{
    decode(pes(pageComposition(1, 5, 0, 2, {})));
    Bytes d{0x03, 0x0F};
    for (int i = 15; i >= 0; --i)  // any order
        d.insert(d.end(), {static_cast<std::uint8_t>(i), 0x41, static_cast<std::uint8_t>(16 + i), 0x80, 0x81,
                           static_cast<std::uint8_t>(i)});
    d.insert(d.end(), {0x10, 0x41, 1, 2, 3, 4});          // entry 16: no 4-bit entry of that id
    d.insert(d.end(), {0xC8, 0x21, 100, 128, 128, 9});    // an 8-bit entry
    d.insert(d.end(), {0x02, 0xE1, 200, 128, 128, 0});    // all three CLUTs
    decode(pes(segment(0x12, 1, d)));
    const SubtitleClut* clut = subtitle_find_clut(subtitle_find_page(subtitleDecoder, 1), 3);
    ASSERT_NE(clut, nullptr);
    EXPECT_EQ(clut->colours4[15], subtitle_clut_colour(31, 0x80, 0x81, 15));
    EXPECT_EQ(clut->colours4[5], subtitle_clut_colour(21, 0x80, 0x81, 5));
    EXPECT_EQ(clut->colours8[0xC8], subtitle_clut_colour(100, 128, 128, 9));
    EXPECT_EQ(clut->colours8[0x10], subtitle_default_clut().colours8[0x10]);
    EXPECT_EQ(clut->colours2[2], subtitle_clut_colour(200, 128, 128, 0));
    EXPECT_EQ(clut->colours4[2], subtitle_clut_colour(200, 128, 128, 0));
    EXPECT_EQ(clut->colours8[2], subtitle_clut_colour(200, 128, 128, 0));
    EXPECT_EQ(clut->colours2[1], subtitle_default_clut().colours2[1]);

    // A 4-byte entry: Y 6 bits, Cr 4, Cb 4, T 2, each at the top of its byte.
    // The new version sets entry 2 only: the others keep their colours.
    decode(pes(segment(0x12, 1, {0x03, 0x1F, 0x02, 0x40, 0b10110111, 0b10011110})));
    EXPECT_EQ(clut->CLUT_version_number, 1);
    EXPECT_EQ(clut->colours4[2], subtitle_clut_colour(0b10110100, 0b11100000, 0b01110000, 0b10000000));
    EXPECT_EQ(clut->colours4[5], subtitle_clut_colour(21, 0x80, 0x81, 5));

    // Same version: ignored; an entry cut by the segment end: not taken.
    decode(pes(segment(0x12, 1, {0x03, 0x1F, 0x04, 0x41, 1, 2, 3, 4})));
    EXPECT_EQ(clut->colours4[4], subtitle_clut_colour(20, 0x80, 0x81, 4));
    decode(pes(segment(0x12, 1, {0x03, 0x2F, 0x04, 0x41, 1, 2})));
    EXPECT_EQ(clut->colours4[4], subtitle_clut_colour(20, 0x80, 0x81, 4));
}

// ---- object data and end of display set

TEST_F(DecoderTest, ObjectFieldsPaintEvenAndOddLines)
{
    decode(pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}})));
    decode(pes(regionComposition(1, 0, 0, 4, 4, 2, 0, {{7, 0, 0}})));
    const Bytes top{0x11, 0x10, 0x00, 0xF0, 0x11, 0x20, 0x00, 0xF0};     // lines 0, 2: 1, 2
    const Bytes bottom{0x11, 0x30, 0x00, 0xF0, 0x11, 0x40, 0x00, 0xF0};  // lines 1, 3: 3, 4
    decode(pes(objectData(1, 7, 0, top, bottom)));
    const SubtitleRegion* region = subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0);
    const std::vector<std::uint8_t> expected{1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(region->pixels, expected);
}

TEST_F(DecoderTest, ObjectWithoutBottomFieldRepeatsTheTopField)
{
    decode(pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}})));
    decode(pes(regionComposition(1, 0, 0, 2, 5, 2, 0, {{7, 0, 0}})));
    const Bytes top{0x11, 0x10, 0x00, 0xF0, 0x11, 0x20, 0x00, 0xF0, 0x11, 0x30, 0x00, 0xF0};
    EXPECT_EQ(decode(pes(objectData(1, 7, 0, top, {}))), "");
    const SubtitleRegion* region = subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0);
    // Lines 0, 2 and 4 stand for 1 and 3 too; nothing below the region.
    EXPECT_EQ(region->pixels, (std::vector<std::uint8_t>{1, 0, 1, 0, 2, 0, 2, 0, 3, 0}));
}

TEST_F(DecoderTest, NonModifyingColourKeepsTheRegionsPixel)
{
    decode(pes(pageComposition(1, 5, 0, 2, {{0, 0, 0}})));
    decode(pes(regionComposition(1, 0, 0, 4, 1, 2, 0, {{7, 0, 0}}, true, 0, 9, 0)));
    const Bytes line{0x11, 0x21, 0x31, 0x00, 0xF0};  // codes 2 1 3 1
    Bytes keeping = objectData(1, 7, 0, line, line, true);
    decode(pes(keeping));
    const SubtitleRegion* region = subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0);
    EXPECT_EQ(region->pixels, (std::vector<std::uint8_t>{2, 9, 3, 9}));
    keeping = objectData(1, 7, 1, line, line, false);  // without the flag code 1 is a colour
    decode(pes(keeping));
    EXPECT_EQ(region->pixels, (std::vector<std::uint8_t>{2, 1, 3, 1}));
}

TEST_F(DecoderTest, ReservedObjectCodingsAreNotDecoded)
{
    decode(pes(concat({pageComposition(1, 5, 0, 2, {{0, 0, 0}}), regionComposition(1, 0, 0, 4, 4, 2, 0, {{7, 0, 0}})})));
    for (const int coding : {2, 3}) {
        Bytes other = objectData(1, 7, 0, {0x11, 0x11, 0x00, 0xF0}, {});
        other[8] |= static_cast<std::uint8_t>(coding << 2);
        EXPECT_EQ(decode(pes(other)), "") << coding;
        EXPECT_EQ(subtitle_find_region(subtitle_find_page(subtitleDecoder, 1), 0)->pixels, Bytes(16, 0)) << coding;
    }
    // Characters without a screen (and so without a font): nothing drawn,
    // nothing said.
    EXPECT_EQ(decode(pes(characterObjectData(1, 7, 0, u"Hi"))), "");
}

TEST_F(DecoderTest, InvalidSubBlockAbandonsTheRestOfThePacket)
{
    decode(pes(concat({pageComposition(1, 5, 0, 2, {{0, 0, 0}}), regionComposition(1, 0, 0, 4, 4, 2, 0, {{7, 0, 0}})})));
    const Bytes packet =
        pes(concat({objectData(1, 7, 0, {0x11, 0x11, 0x00, 0x99}, {}), pageComposition(1, 5, 1, 2, {{4, 0, 0}})}));
    EXPECT_EQ(decode(packet), "subtitle_process_pixel_data: invalid data_type 99\nstrange data at the end\n");
    EXPECT_EQ(placementIds(1), std::vector<int>{0});
}

TEST_F(DecoderTest, EndOfDisplaySetRedrawsAfterEveryChange)
{
    // Without a screen a drawing shows in the drawn area alone.
    subtitleDecoder.display = 1;
    const auto drawnAt = [this] { return std::make_pair(subtitleDecoder.left, subtitleDecoder.top); };
    // A normal-case update is drawn.
    decode(pes(concat({pageComposition(1, 5, 0, 0, {{0, 30, 40}}), regionComposition(1, 0, 0, 4, 4, 2, 0, {}),
                       endOfDisplaySet(1)})));
    EXPECT_EQ(drawnAt(), std::make_pair(30, 40));
    EXPECT_EQ(subtitleDecoder.pageTimeOut, 5);

    // So is a mode change, once.
    decode(pes(concat({pageComposition(1, 9, 1, 2, {{0, 10, 500}}), regionComposition(1, 0, 0, 4, 4, 2, 0, {}),
                       endOfDisplaySet(1)})));
    EXPECT_EQ(drawnAt(), std::make_pair(10, 500));
    EXPECT_EQ(subtitleDecoder.pageTimeOut, 9);
    EXPECT_EQ(subtitleDecoder.displayChanged, 0);
    subtitleDecoder.left = 1;
    decode(pes(endOfDisplaySet(1)));
    EXPECT_EQ(subtitleDecoder.left, 1);

    // A display set that changes nothing draws nothing.
    decode(pes(concat({pageComposition(1, 9, 1, 2, {{0, 10, 500}}), endOfDisplaySet(1)})));
    EXPECT_EQ(subtitleDecoder.left, 1);

    // With the display off the flag is still consumed.
    subtitleDecoder.display = 0;
    decode(pes(concat({pageComposition(1, 9, 2, 2, {{0, 10, 500}}), endOfDisplaySet(1)})));
    EXPECT_EQ(subtitleDecoder.left, 1);
    EXPECT_EQ(subtitleDecoder.displayChanged, 0);
}

TEST_F(DecoderTest, PixelLineStateEndsWithItsObjectField)
{
    // Objects whose fields end in the middle of a line (no end of object
    // line code after their last string): what that line decoded, its map
    // table and its pixel counts, must not reach the next object.
    subtitleDecoder.display = 1;
    const Bytes cluts = concat({clutDefinition(1, 0, 0, {{5, 0x40, 81, 240, 90, 0}}),
                                clutDefinition(1, 1, 0, {{2, 0x40, 145, 54, 34, 0}, {5, 0x40, 41, 110, 240, 0},
                                                         {7, 0x40, 210, 146, 16, 0}, {8, 0x40, 60, 60, 200, 0},
                                                         {15, 0x40, 160, 200, 60, 0}})});
    const Bytes unended = {0x11, 0x0B, 0x50, 0x00};  // 4-bit: 7 pixels of code 5, end of string
    const Bytes mapTable = {0x20, 0x01, 0x23, 0x10, 0x55, 0x00};  // 2 to 4 bits {0, 1, 2, 3}; 2-bit: 1 1 1 1
    const Bytes code2 = {0x11, 0x22, 0x20, 0x00, 0xF0};           // 4-bit: 2 2 2, end of line
    Bytes twoBit{0x10};
    append(twoBit, bits("01 10 11  00 00 00"));  // 2-bit codes 1 2 3, end of line
    twoBit.push_back(0xF0);
    decode(pes(concat({pageComposition(1, 5, 0, 2, {{0, 0, 500}, {1, 100, 500}, {2, 200, 500}}),
                       regionComposition(1, 0, 0, 8, 1, 2, 0, {{7, 0, 0}}),
                       regionComposition(1, 1, 0, 8, 1, 2, 1, {{8, 0, 0}}),
                       regionComposition(1, 2, 0, 8, 1, 2, 1, {{9, 0, 0}}), cluts,
                       objectData(1, 7, 0, unended, unended), objectData(1, 8, 0, code2, {}),
                       objectData(1, 9, 0, mapTable, {}), objectData(1, 9, 1, twoBit, {}), endOfDisplaySet(1)})));
    SubtitlePage* page = subtitle_find_page(subtitleDecoder, 1);
    // Object 7 painted nothing; objects 8 and 9 their own codes, the latter
    // through the default 2-to-4-bit map table {0, 7, 8, 15}.
    EXPECT_EQ(subtitle_find_region(page, 0)->pixels, std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(subtitle_find_region(page, 1)->pixels, (std::vector<std::uint8_t>{2, 2, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(subtitle_find_region(page, 2)->pixels, (std::vector<std::uint8_t>{7, 8, 15, 0, 0, 0, 0, 0}));
    // The colour slots hold the colours those pixels show and no other:
    // none for code 5, which no pixel of any region holds.
    std::vector<ClutColour> slots;
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = Palette[i];
        const ClutColour c = (ClutColour(e.red) << 24) | (ClutColour(e.green) << 16) | (ClutColour(e.blue) << 8) | e.transp;
        if (c != kTransparentColour)
            slots.push_back(c);
    }
    std::sort(slots.begin(), slots.end());
    std::vector<ClutColour> shown = {subtitle_clut_colour(145, 54, 34, 0), subtitle_clut_colour(210, 146, 16, 0),
                                     subtitle_clut_colour(60, 60, 200, 0), subtitle_clut_colour(160, 200, 60, 0)};
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(slots, shown);
}

TEST_F(DecoderTest, FreePagesReleasesEverything)
{
    decode(pes(concat({pageComposition(1, 5, 0, 2, {{0, 0, 0}}), regionComposition(1, 0, 0, 100, 100, 2, 0, {{1, 0, 0}}),
                       pageComposition(2, 5, 0, 2, {{0, 0, 0}}), clutDefinition(2, 0, 0, {{1, 0x40, 50, 60, 70, 0}})})));
    EXPECT_NE(subtitleDecoder.pages, nullptr);
    subtitle_free_pages(subtitleDecoder);
    EXPECT_EQ(subtitleDecoder.pages, nullptr);
    EXPECT_EQ(subtitleDecoder.pixelBytes, 0u);
}

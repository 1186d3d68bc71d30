// Made streams of rows that fill up to the 40 teletext columns, played
// through the virtual receiver at the default settings: every row keeps the
// configured height, a row too wide for the screen is condensed only as much
// as it needs, and a subtitle whose rows all fit comes out exactly as the
// screen's operations compose it at the configured size. With
// TeletextColours 1 each row takes the colour its colour code gives it.

#include "display/Palette.h"
#include "host/receiver/Utf8.h"
#include "host/screenshot/PngFile.h"
#include "receiver/ReceiverRun.h"
#include "receiver/RowReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// One cue: its lines (each a teletext row of its own) and when to look.
struct Cue {
    std::vector<std::string> lines;
    const char* shot;
};

bool opaque(const RgbaImage& image, int x, int y)
{
    return image.at(x, y)[3] != 0;
}

// The SRT of cues 3 seconds apart from second 1 on, each shown 2 seconds.
std::string srtOf(const std::vector<Cue>& cues)
{
    std::string srt;
    int number = 0, second = 1;
    for (const Cue& cue : cues) {
        srt += std::to_string(++number) + "\n00:00:" + (second < 10 ? "0" : "") + std::to_string(second) +
               ",000 --> 00:00:" + (second + 2 < 10 ? "0" : "") + std::to_string(second + 2) + ",000\n";
        for (const std::string& line : cue.lines)
            srt += line + "\n";
        srt += "\n";
        second += 3;
    }
    return srt;
}

// The stream made from the cues, played with the font and settings; the
// screenshots of the cues' times (shotN.png) and the daemon's log.
std::string makeAndPlay(const ScratchDir& dir, const std::vector<Cue>& cues, const std::string& font,
                        const std::string& conf)
{
    dir.write("cues.srt", srtOf(cues));
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:fre"});
    EXPECT_EQ(make.wait(), 0) << make.stderrText();
    std::vector<std::string> shots;
    for (const Cue& cue : cues)
        shots.push_back(cue.shot);
    return playWithShots(dir, dir.file("made.ts"), font, conf, shots, std::to_string(3 * cues.size() + 1).c_str());
}

RgbaImage shotOf(const ScratchDir& dir, std::size_t i)
{
    RgbaImage shot;
    std::string error;
    EXPECT_TRUE(readPng(dir.file("shot" + std::to_string(i) + ".png"), shot, error)) << error;
    return shot;
}

// The height of a row's text pixels in lines top to bottom - 1: the opaque
// pixels that are not the box's colour (the colour on the strip's first
// line, which no glyph of an x-height letter reaches).
int textHeight(const RgbaImage& image, int top, int bottom)
{
    std::array<std::uint8_t, 4> box {};
    for (int x = 0; x < 720; ++x)
        if (opaque(image, x, top)) {
            std::copy(image.at(x, top), image.at(x, top) + 4, box.begin());
            break;
        }
    int first = bottom, last = top - 1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < 720; ++x)
            if (opaque(image, x, y) && !std::equal(box.begin(), box.end(), image.at(x, y))) {
                first = std::min(first, y);
                last = std::max(last, y);
            }
    return last - first + 1;
}

}  // namespace

TEST(RowFittingPlay, RowsKeepTheConfiguredHeightAndSubtitlesThatFitStayAsTheyWere)
{
    if (!fs::exists(kBoldFont))
        GTEST_SKIP() << "no " << kBoldFont << " (fonts-dejavu-core)";
    // Two rows too wide for the screen; one too wide with one that fits; two
    // that fit.
    const std::vector<Cue> cues = {
        {{"Nous allons attendre ici un moment.", "Il ne reste plus beaucoup de temps,"}, "2"},
        {{"tu sais tres bien ce que je pense.", "Merci beaucoup."}, "5"},
        {{"Bonjour.", "Oui, bien sur."}, "8"},
    };
    ScratchDir dir;
    const std::string log = makeAndPlay(dir, cues, kBoldFont, "Language fre\n");
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log.find("font was not found"), std::string::npos) << log;

    RowReference reference(kBoldFont);
    ASSERT_TRUE(reference.available());
    const int pitch = reference.H + reference.D + 5;
    int upright = 0, condensed = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const Cue& cue = cues[i];
        SCOPED_TRACE(cue.shot);
        const RgbaImage shot = shotOf(dir, i);
        ASSERT_EQ(shot.width, 720);
        ASSERT_EQ(shot.height, 576);
        // Nothing opaque in the first or the last column.
        for (int y = 0; y < 576; ++y) {
            EXPECT_FALSE(opaque(shot, 0, y)) << y;
            EXPECT_FALSE(opaque(shot, 719, y)) << y;
        }
        std::vector<RowReference::Text> rows;
        for (const std::string& line : cue.lines)
            rows.push_back(RowReference::unicode(decodeUtf8(line)));
        const std::vector<TextSize> sizes = reference.sizesFor(rows);
        // The last line on the bottom slot (row index 21), the one before
        // it a slot higher (19).
        for (std::size_t j = 0; j < cue.lines.size(); ++j) {
            const std::string& text = cue.lines[j];
            SCOPED_TRACE(text);
            (sizes[j].width < 46 ? condensed : upright) += 1;
            ASSERT_NE(log.find("Subtitle@" + std::to_string(21 - 2 * (cue.lines.size() - 1 - j)) + ":" + text + "\n"),
                      std::string::npos) << log;
            const int base = 530 - static_cast<int>(cue.lines.size() - 1 - j) * pitch;
            const int top = base - reference.H, bottom = base + reference.D;
            int left = 720, right = -1;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < 720; ++x)
                    if (opaque(shot, x, y)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            ASSERT_GE(right, left);
            EXPECT_NEAR((left + right) / 2.0, 360, 1.5);  // centred
            // Text within columns 61 to 661, its box half a descent beyond
            // on either side.
            EXPECT_GE(left, 61 - reference.D / 2);
            EXPECT_LE(right, 661 + (reference.D - reference.D / 2));
            EXPECT_EQ(differingPixels(reference.compose(rows[j], base, sizes[j]), shot, top, bottom), 0)
                << "size " << sizes[j].height << " x " << sizes[j].width;
        }
    }
    EXPECT_GE(condensed, 2);
    EXPECT_GE(upright, 3);
}

TEST(RowFittingPlay, EveryRowHasTheConfiguredXHeight)
{
    // Rows of letters no taller than an x and none below the baseline, so
    // that the height of their text is the x-height: a short row with one
    // of 40 columns (35 characters in the box), and a sentence that grows
    // word by word up to it.
    const std::string full = "nous avons vu ces anes sous un arc.";
    ASSERT_EQ(full.size(), 35u);
    const std::vector<Cue> cues = {
        {{"non.", full}, "2"},
        {{"nous avons"}, "5"},
        {{"nous avons vu ces anes"}, "8"},
        {{"nous avons vu ces anes sous un"}, "11"},
        {{full}, "14"},
    };
    ScratchDir dir;
    const std::string log = makeAndPlay(dir, cues, VRIX_TEST_FONT, "Language fre\n");
    ASSERT_FALSE(log.empty());

    RowReference reference(VRIX_TEST_FONT);
    ASSERT_TRUE(reference.available());
    ASSERT_GT(reference.width(RowReference::unicode(decodeUtf8(full))), 600);  // it must be condensed
    const int xHeight = textHeight(reference.compose(RowReference::unicode(U"x"), 530), 530 - reference.H,
                                   530 + reference.D);
    ASSERT_GT(xHeight, 10);
    const int pitch = reference.H + reference.D + 5;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const RgbaImage shot = shotOf(dir, i);
        for (std::size_t j = 0; j < cues[i].lines.size(); ++j) {
            SCOPED_TRACE(cues[i].lines[j]);
            const int base = 530 - static_cast<int>(cues[i].lines.size() - 1 - j) * pitch;
            EXPECT_NEAR(textHeight(shot, base - reference.H, base + reference.D), xHeight, 1);
        }
    }
}

TEST(RowFittingPlay, TeletextColoursGiveEachRowItsColourAndOffKeepsTodaysDrawing)
{
    // Yellow, cyan and green rows (alpha colour codes 3, 6 and 2).
    const std::vector<Cue> cues = {{{"<font color=\"yellow\">Jaune</font>", "<font color=\"cyan\">Cyan ici</font>",
                                     "<font color=\"green\">Et vert</font>"},
                                    "2"}};
    const std::vector<std::string> texts = {"Jaune", "Cyan ici", "Et vert"};
    const int colours[] = {3, 6, 2};
    RowReference reference(VRIX_TEST_FONT);
    ASSERT_TRUE(reference.available());
    const int pitch = reference.H + reference.D + 5;
    for (const int setting : {1, 0}) {
        SCOPED_TRACE(setting);
        ScratchDir dir;
        const std::string log =
            makeAndPlay(dir, cues, VRIX_TEST_FONT, "Language fre\nTeletextColours " + std::to_string(setting) + "\n");
        ASSERT_FALSE(log.empty());
        const RgbaImage shot = shotOf(dir, 0);
        for (std::size_t j = 0; j < texts.size(); ++j) {
            SCOPED_TRACE(texts[j]);
            const int base = 530 - static_cast<int>(texts.size() - 1 - j) * pitch;
            const int colour = setting == 1 ? kTeletextColourSlot + colours[j] : 31;
            EXPECT_EQ(differingPixels(reference.compose(RowReference::unicode(decodeUtf8(texts[j])), base, 46, colour),
                                      shot, base - reference.H, base + reference.D),
                      0);
        }
    }
}

// A made stream of rows that fill 38 to 40 of the 40 teletext columns, played
// through the virtual receiver at the default settings with a bold font: the
// rows of a subtitle come out whole, centred and at one size, the largest at
// which each of them fits; a subtitle whose rows all fit comes out exactly as
// the screen's operations compose it at the configured size.

#include "host/receiver/Utf8.h"
#include "host/screenshot/PngFile.h"
#include "receiver/ReceiverRun.h"
#include "receiver/RowReference.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Two rows too wide for the screen; one too wide with one that fits; two
// that fit.
const Cue kCues[] = {
    {{"Nous allons attendre ici un moment.", "Il ne reste plus beaucoup de temps,"}, "2"},
    {{"tu sais tres bien ce que je pense.", "Merci beaucoup."}, "5"},
    {{"Bonjour.", "Oui, bien sur."}, "8"},
};

bool opaque(const RgbaImage& image, int x, int y)
{
    return image.at(x, y)[3] != 0;
}

}  // namespace

TEST(RowFittingPlay, RowsOfASubtitleShareOneSizeAndSubtitlesThatFitStayAsTheyWere)
{
    if (!fs::exists(kBoldFont))
        GTEST_SKIP() << "no " << kBoldFont << " (fonts-dejavu-core)";
    ScratchDir dir;
    std::string srt;
    int number = 0, second = 1;
    for (const Cue& cue : kCues) {
        srt += std::to_string(++number) + "\n00:00:0" + std::to_string(second) + ",000 --> 00:00:0" +
               std::to_string(second + 2) + ",000\n";
        for (const std::string& line : cue.lines) {
            ASSERT_LE(line.size(), 35u);
            srt += line + "\n";
        }
        srt += "\n";
        second += 3;
    }
    dir.write("cues.srt", srt);
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:fre"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();

    std::vector<std::string> shots;
    for (const Cue& cue : kCues)
        shots.push_back(cue.shot);
    const std::string log = playWithShots(dir, dir.file("made.ts"), kBoldFont, "Language fre\n", shots, "9");
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log.find("font was not found"), std::string::npos) << log;

    RowReference reference(kBoldFont);
    ASSERT_TRUE(reference.available());
    const int pitch = reference.H + reference.D + 5;
    int fitting = 0, shrunk = 0;
    for (std::size_t i = 0; i < std::size(kCues); ++i) {
        const Cue& cue = kCues[i];
        SCOPED_TRACE(cue.shot);
        RgbaImage shot;
        std::string error;
        ASSERT_TRUE(readPng(dir.file("shot" + std::to_string(i) + ".png"), shot, error)) << error;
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
        const int size = reference.sizeFor(rows);
        (size < 46 ? shrunk : fitting) += 1;
        // The last line on the bottom slot (row index 21), the one before
        // it a slot higher (19).
        for (std::size_t j = 0; j < cue.lines.size(); ++j) {
            const std::string& text = cue.lines[j];
            SCOPED_TRACE(text);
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
            EXPECT_EQ(differingPixels(reference.compose(rows[j], base, size), shot, top, bottom), 0) << "size " << size;
        }
    }
    EXPECT_EQ(fitting, 1);
    EXPECT_EQ(shrunk, 2);
}

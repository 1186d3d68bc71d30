// A made French stream whose cues hold capital accented letters and
// characters of the G2 set, which the French national option subset lacks,
// played through the virtual receiver: the daemon draws every row as the cue
// holds it (packet X/26 at Level 1.5), pixel for pixel as the screen's own
// operations draw the cue's text, while its log keeps the rows' own bytes
// and, on a line of its own, the characters drawn.

#include "host/receiver/NationalCharset.h"
#include "host/receiver/Utf8.h"
#include "host/screenshot/PngFile.h"
#include "receiver/ReceiverRun.h"
#include "receiver/RowReference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Cue {
    const char* from;
    const char* to;
    std::vector<std::string> lines;
    const char* shot;
};

const Cue kCues[] = {
    {"00:00:01,000", "00:00:03,000", {"À bientôt, Étienne !", "« Ça coûte 5 € »"}, "2"},
    {"00:00:04,000", "00:00:06,000", {"ÉTÉ À L'ÎLE, ŒUVRE", "Ève, Ô Noël, Ça !"}, "5"},
};

}  // namespace

TEST(EnhancedCharactersPlay, CapitalAccentsAndG2CharactersAreDrawnAsTheCueHoldsThem)
{
    const std::string font = VRIX_TEST_FONT;
    ScratchDir dir;
    std::string srt;
    int number = 0;
    for (const Cue& cue : kCues) {
        srt += std::to_string(++number) + "\n" + cue.from + " --> " + cue.to + "\n";
        for (const std::string& line : cue.lines)
            srt += line + "\n";
        srt += "\n";
    }
    dir.write("cues.srt", srt);
    ReceiverRun make({"make-stream", dir.file("made.ts"), "--srt", dir.file("cues.srt"), "--teletext", "150:fre"});
    ASSERT_EQ(make.wait(), 0) << make.stderrText();
    EXPECT_EQ(make.stderrText().find("cannot show"), std::string::npos) << make.stderrText();

    std::vector<std::string> shots;
    for (const Cue& cue : kCues)
        shots.push_back(cue.shot);
    const std::string log = playWithShots(dir, dir.file("made.ts"), font, "Language fre\n", shots, "7");
    ASSERT_FALSE(log.empty());

    RowReference reference(font);
    ASSERT_TRUE(reference.available());
    const int pitch = reference.H + reference.D + 5;
    const NationalSubset& french = nationalSubsetFor("fre");
    for (std::size_t i = 0; i < std::size(kCues); ++i) {
        const Cue& cue = kCues[i];
        SCOPED_TRACE(cue.shot);
        RgbaImage shot;
        std::string error;
        ASSERT_TRUE(readPng(dir.file("shot" + std::to_string(i) + ".png"), shot, error)) << error;
        std::vector<RowReference::Text> rows;
        for (const std::string& line : cue.lines)
            rows.push_back(RowReference::unicode(decodeUtf8(line)));
        const std::vector<TextSize> sizes = reference.sizesFor(rows);
        for (std::size_t j = 0; j < cue.lines.size(); ++j) {
            SCOPED_TRACE(cue.lines[j]);
            const int row = 21 - 2 * static_cast<int>(cue.lines.size() - 1 - j);
            // The log: the row's bytes, plain letters where X/26 places others.
            const std::string raw = encodeTeletextText(decodeUtf8(cue.lines[j]), french).codes;
            EXPECT_NE(log.find("Subtitle@" + std::to_string(row) + ":" + raw + "\n"), std::string::npos) << log;
            // Then the characters drawn, as the cue holds them.
            EXPECT_NE(log.find("Drawn@" + std::to_string(row) + ":" + cue.lines[j] + "\n"), std::string::npos) << log;
            const int base = 530 - static_cast<int>(cue.lines.size() - 1 - j) * pitch;
            EXPECT_EQ(differingPixels(reference.compose(rows[j], base, sizes[j]), shot, base - reference.H,
                                      base + reference.D),
                      0)
                << "size " << sizes[j].height << " x " << sizes[j].width;
        }
    }
}

// Made streams of every language whose national characters teletext
// carries, played through the virtual receiver: the daemon draws each
// subtitle as the cue holds it, in the national option subset its page
// header names within the language's group, pixel for pixel as the screen's
// own operations draw the cue's text (no letter turned into punctuation,
// none starting italics).

#include "host/receiver/Utf8.h"
#include "host/screenshot/PngFile.h"
#include "receiver/CountryCues.h"
#include "receiver/ReceiverRun.h"
#include "receiver/RowReference.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(CountryCharactersPlay, EveryLetterOfEveryLanguageIsDrawn)
{
    const std::string font = VRIX_TEST_FONT;
    const std::vector<CountryCue>& cues = countryCues();
    // One run a language, all at once.
    std::vector<std::unique_ptr<ScratchDir>> dirs;
    std::vector<std::unique_ptr<ReceiverRun>> runs;
    for (const CountryCue& cue : cues) {
        auto dir = std::make_unique<ScratchDir>();
        dir->write("cue.srt", std::string("1\n00:00:01,000 --> 00:00:03,000\n") + cue.lines[0] + "\n" + cue.lines[1] + "\n\n");
        ReceiverRun make({"make-stream", dir->file("made.ts"), "--srt", dir->file("cue.srt"), "--teletext",
                          std::string("150:") + cue.language});
        ASSERT_EQ(make.wait(), 0) << make.stderrText();
        EXPECT_EQ(make.stderrText().find("cannot show"), std::string::npos) << make.stderrText();
        runs.push_back(startPlayWithShots(*dir, dir->file("made.ts"), font, std::string("Language ") + cue.language + "\n",
                                          {"2"}, "3"));
        dirs.push_back(std::move(dir));
    }

    RowReference reference(font);
    ASSERT_TRUE(reference.available());
    const int pitch = reference.H + reference.D + 5;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        SCOPED_TRACE(cues[i].language);
        ASSERT_EQ(runs[i]->wait(), 0) << runs[i]->stderrText();
        RgbaImage shot;
        std::string error;
        ASSERT_TRUE(readPng(dirs[i]->file("shot0.png"), shot, error)) << error;
        std::vector<RowReference::Text> rows;
        for (const char* line : cues[i].lines)
            rows.push_back(RowReference::unicode(decodeUtf8(line)));
        const std::vector<TextSize> sizes = reference.sizesFor(rows);
        for (std::size_t j = 0; j < rows.size(); ++j) {
            SCOPED_TRACE(cues[i].lines[j]);
            const int base = 530 - static_cast<int>(rows.size() - 1 - j) * pitch;
            EXPECT_EQ(differingPixels(reference.compose(rows[j], base, sizes[j]), shot, base - reference.H,
                                      base + reference.D),
                      0)
                << "size " << sizes[j].height << " x " << sizes[j].width;
        }
    }
}

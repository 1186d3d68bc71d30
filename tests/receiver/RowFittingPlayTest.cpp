// A made stream of rows that fill 38 to 40 of the 40 teletext columns, played
// through the virtual receiver at the default settings with a bold font: the
// rows too wide for the screen come out whole and centred, and the rows that
// fit come out exactly as the screen's operations compose them at the
// configured size.

#include "display/FrameBuffer.h"
#include "host/screenshot/PngFile.h"
#include "host/screenshot/Screenshot.h"
#include "receiver/ReceiverRun.h"
#include "support/CaptureStderr.h"
#include "support/TempRoot.h"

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

std::string receiverSkin()
{
    std::ifstream in(std::string(VRIX_SOURCE_DIR) + "/host/skin/default.esml", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One cue: its lines (each a teletext row of its own) and when to look.
struct Cue {
    std::vector<std::string> lines;
    const char* shot;
};

const Cue kCues[] = {
    {{"Nous allons attendre ici un moment.", "Il ne reste plus beaucoup de temps,"}, "2"},
    {{"tu sais tres bien ce que je pense.", "Merci beaucoup."}, "5"},
    {{"Bonjour.", "Oui, bien sur."}, "8"},
};

// The lines of one row of the default layout, composed step by step as the
// row layout composes a row that fits: at font size 46, centred, on its box,
// the strip replacing whole lines. RGBA through the screen's colour map.
class Reference {
public:
    Reference()
    {
        root_.write("/share/tuxbox/enigma/skins/default.esml", receiverSkin());
        root_.makeFramebuffer();
        fs::create_directories(fs::path(root_.at(kBoldFont)).parent_path());
        fs::create_symlink(kBoldFont, root_.at(kBoldFont));  // fonts are looked up below the root
        root_.setAsProcessRoot();
        CaptureStderr quiet;
        screen_ = std::make_unique<FrameBuffer>(kBoldFont);
        int w = 0;
        screen_->measureString(46, "[]|{}\\yYjJ", w, H, D);
        D += 3;
    }
    bool available() const { return screen_->available(); }

    // The text's width at 46, and the screenshot of the row alone.
    int width(const std::string& text)
    {
        int w = 0, h = 0, d = 0;
        screen_->measureString(46, text.c_str(), w, h, d);
        return w;
    }
    RgbaImage compose(const std::string& text, int base)
    {
        const int W = width(text);
        const int x = (720 - W) / 2 + 1;
        screen_->fillRect(0, 0, 720, 576, 0);
        screen_->allocBackBuffer(H + D, 0);
        screen_->selectBackBuffer(1);
        screen_->fillRect(x - D / 2, 0, W + D, H + D, 26);
        screen_->renderString(text.c_str(), x, H, 720, 0, 46, 31);
        screen_->flushBackBuffer(base - H);
        screen_->selectBackBuffer(0);
        screen_->freeBackBuffer();
        RgbaImage image;
        std::string error;
        EXPECT_TRUE(captureScreen(root_.at("/dev/fb/0"), image, error)) << error;
        return image;
    }

    int H = 0, D = 0;

private:
    TempRoot root_;
    std::unique_ptr<FrameBuffer> screen_;
};

bool opaque(const RgbaImage& image, int x, int y)
{
    return image.at(x, y)[3] != 0;
}

}  // namespace

TEST(RowFittingPlay, WideRowsShrinkToTheScreenAndRowsThatFitStayAsTheyWere)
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

    const std::string root = dir.file("root");
    fs::create_directories(root + "/share/fonts");
    fs::create_symlink(kBoldFont, root + "/share/fonts/DejaVuSans-Bold.ttf");
    dir.write("conf", "Language fre\nFont /share/fonts/DejaVuSans-Bold.ttf\n");
    std::vector<std::string> args = {"play", dir.file("made.ts"), "--root", root, "--lead", "5", "--seconds", "9",
                                     "--conf", dir.file("conf"), "--log", dir.file("daemon.log")};
    for (std::size_t i = 0; i < std::size(kCues); ++i) {
        args.push_back("--shot");
        args.push_back(std::string(kCues[i].shot) + "=" + dir.file("cue" + std::to_string(i) + ".png"));
    }
    ReceiverRun run(args);
    ASSERT_EQ(run.wait(), 0) << run.stderrText();
    const std::string log = readWholeFile(dir.file("daemon.log"));
    ASSERT_EQ(log.find("font was not found"), std::string::npos) << log;

    Reference reference;
    ASSERT_TRUE(reference.available());
    const int pitch = reference.H + reference.D + 5;
    int fitting = 0, shrunk = 0;
    for (std::size_t i = 0; i < std::size(kCues); ++i) {
        const Cue& cue = kCues[i];
        SCOPED_TRACE(cue.shot);
        RgbaImage shot;
        std::string error;
        ASSERT_TRUE(readPng(dir.file("cue" + std::to_string(i) + ".png"), shot, error)) << error;
        ASSERT_EQ(shot.width, 720);
        ASSERT_EQ(shot.height, 576);
        // Nothing opaque in the first or the last column.
        for (int y = 0; y < 576; ++y) {
            EXPECT_FALSE(opaque(shot, 0, y)) << y;
            EXPECT_FALSE(opaque(shot, 719, y)) << y;
        }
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
            if (reference.width(text) <= 600) {
                ++fitting;
                const RgbaImage want = reference.compose(text, base);
                int differing = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = 0; x < 720; ++x)
                        differing += !std::equal(want.at(x, y), want.at(x, y) + 4, shot.at(x, y));
                EXPECT_EQ(differing, 0);
            } else {
                // Text within columns 61 to 661, its box half a descent
                // beyond on either side.
                ++shrunk;
                EXPECT_GE(left, 61 - reference.D / 2);
                EXPECT_LE(right, 661 + (reference.D - reference.D / 2));
            }
        }
    }
    EXPECT_EQ(fitting, 3);
    EXPECT_EQ(shrunk, 3);
}

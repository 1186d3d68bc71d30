#pragma once
// The screen's own operations, in a root of the test's, composing a row as
// the daemon's row layout composes it at the default settings (centred, on
// its box, the strip replacing whole lines), so that a screenshot of the
// daemon's run can be compared pixel for pixel.

#include "display/FrameBuffer.h"
#include "host/screenshot/Screenshot.h"
#include "receiver/ReceiverRun.h"
#include "support/CaptureStderr.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class RowReference {
public:
    // The font at fontPath is looked up below the root, as the daemon's is.
    explicit RowReference(const std::string& fontPath)
    {
        std::ifstream skin(std::string(VRIX_SOURCE_DIR) + "/host/skin/default.esml", std::ios::binary);
        std::ostringstream text;
        text << skin.rdbuf();
        root_.write("/share/tuxbox/enigma/skins/default.esml", text.str());
        root_.makeFramebuffer();
        std::filesystem::create_directories(std::filesystem::path(root_.at(fontPath)).parent_path());
        if (!std::filesystem::exists(root_.at(fontPath)))  // a root may hold the test font already
            std::filesystem::create_symlink(fontPath, root_.at(fontPath));
        root_.setAsProcessRoot();
        CaptureStderr quiet;
        screen_ = std::make_unique<FrameBuffer>(fontPath.c_str());
        int w = 0;
        screen_->measureString(46, "[]|{}\\yYjJ", w, H, D);
        D += 3;
    }
    bool available() const { return screen_->available(); }

    // A text as characters of its own: every one placed as it stands, so
    // that no national table comes between (bytes are stand-ins).
    struct Text {
        std::string bytes;
        std::vector<std::uint16_t> placed;
    };
    static Text unicode(const std::u32string& text)
    {
        Text t;
        for (char32_t c : text) {
            t.bytes += 'x';
            t.placed.push_back(static_cast<std::uint16_t>(c));
        }
        t.placed.push_back(0);
        return t;
    }

    int width(const Text& text, TextSize size = 46)
    {
        return screen_->measureWidth(size, text.bytes.c_str(), text.placed.data());
    }
    // The screenshot of the row alone, its baseline on line base, its text
    // in colour index colour (the teletext colours loaded).
    RgbaImage compose(const Text& text, int base, TextSize size = 46, int colour = 31)
    {
        screen_->loadTeletextColours();
        const int W = width(text, size);
        const int x = (720 - W) / 2 + 1;
        screen_->fillRect(0, 0, 720, 576, 0);
        screen_->allocBackBuffer(H + D, 0);
        screen_->selectBackBuffer(1);
        screen_->fillRect(x - D / 2, 0, W + D, H + D, 26);
        screen_->renderString(text.bytes.c_str(), x, H, 720, 0, size, colour, text.placed.data());
        screen_->flushBackBuffer(base - H);
        screen_->selectBackBuffer(0);
        screen_->freeBackBuffer();
        RgbaImage image;
        std::string error;
        EXPECT_TRUE(captureScreen(root_.at("/dev/fb/0"), image, error)) << error;
        return image;
    }
    // The sizes the daemon draws the rows of one subtitle at, found by
    // trying every one: 46 pixels high, a row too wide for the 600 columns
    // of the default placement with the widest glyphs, down to 65 % of the
    // height, at which it fits; when a row does not fit even at 65 %, every
    // row at the largest height at which all fit so.
    std::vector<TextSize> sizesFor(const std::vector<Text>& rows)
    {
        const auto narrowest = [](int s) { return (s * 65 + 99) / 100; };
        int height = 46;
        const auto allFit = [&](int s) {
            for (const Text& t : rows)
                if (width(t, TextSize(s, narrowest(s))) > 600)
                    return false;
            return true;
        };
        while (height > 1 && !allFit(height))
            --height;
        std::vector<TextSize> sizes;
        for (const Text& t : rows) {
            int w = height;
            while (w > narrowest(height) && width(t, TextSize(height, w)) > 600)
                --w;
            sizes.emplace_back(height, w);
        }
        return sizes;
    }

    int H = 0, D = 0;

private:
    TempRoot root_;
    std::unique_ptr<FrameBuffer> screen_;
};

// Starts playing a made stream through the virtual receiver in a root below
// dir whose settings are conf (the font given as /share/fonts/row.ttf,
// fontPath linked there), a screenshot "shotN.png" at each of the stream
// times, the daemon's log in "daemon.log".
inline std::unique_ptr<ReceiverRun> startPlayWithShots(const ScratchDir& dir, const std::string& stream,
                                                       const std::string& fontPath, const std::string& conf,
                                                       const std::vector<std::string>& shots, const char* seconds)
{
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root + "/share/fonts");
    std::filesystem::create_symlink(fontPath, root + "/share/fonts/row.ttf");
    dir.write("conf", conf + "Font /share/fonts/row.ttf\n");
    std::vector<std::string> args = {"play", stream, "--root", root, "--lead", "5", "--seconds", seconds,
                                     "--conf", dir.file("conf"), "--log", dir.file("daemon.log")};
    for (std::size_t i = 0; i < shots.size(); ++i) {
        args.push_back("--shot");
        args.push_back(shots[i] + "=" + dir.file("shot" + std::to_string(i) + ".png"));
    }
    return std::make_unique<ReceiverRun>(args);
}

// The same, waited for: the daemon's log, "" when the run failed.
inline std::string playWithShots(const ScratchDir& dir, const std::string& stream, const std::string& fontPath,
                                 const std::string& conf, const std::vector<std::string>& shots, const char* seconds)
{
    const auto run = startPlayWithShots(dir, stream, fontPath, conf, shots, seconds);
    EXPECT_EQ(run->wait(), 0) << run->stderrText();
    return readWholeFile(dir.file("daemon.log"));
}

// Pixels of the lines top to bottom - 1 in which two screenshots differ.
inline int differingPixels(const RgbaImage& a, const RgbaImage& b, int top, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < 720; ++x)
            n += !std::equal(a.at(x, y), a.at(x, y) + 4, b.at(x, y));
    return n;
}

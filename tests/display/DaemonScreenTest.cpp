// The real daemon in a root of its own, drawing into the framebuffer
// stand-in: what its screen logs, the colour map it loads from the host's
// skin and configuration, and the pixels of its start-up banner.

#include "ScreenFixture.h"

#include "support/DaemonRunner.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The virtual receiver's base skin.
std::string receiverSkin()
{
    std::ifstream in(std::string(VRIX_SOURCE_DIR) + "/host/skin/default.esml", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class DaemonScreenTest : public ::testing::Test {
protected:
    // The daemon's default font path, "/share/fonts/pakenham.ttf", names the
    // test font in the root: no settings file is needed.
    void SetUp() override
    {
        root.makeFramebuffer();
        std::filesystem::create_directories(root.at("/share/fonts"));
        std::filesystem::create_symlink(VRIX_TEST_FONT, root.at("/share/fonts/pakenham.ttf"));
    }

    // Starts the daemon and waits until its screen is set up.
    void startAndWaitForScreen(const char* lastLine = "2FB: stride=")
    {
        daemon.start();
        ASSERT_TRUE(daemon.waitForLog(lastLine)) << daemon.log();
    }

    // True when the banner's text (31) and shadow (26) show on the 8-bit
    // screen within its two seconds.
    bool bannerShows() const
    {
        for (int i = 0; i < 100; ++i) {
            const std::string mem = root.read("/dev/fb/0");
            if (mem.find('\x1F') != std::string::npos && mem.find('\x1A') != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // True when pixels of both the banner's text and its shadow, as a
    // 32-bit screen holds them, show within its two seconds.
    bool bannerShowsAt32(const std::string& text, const std::string& shadow) const
    {
        bool textSeen = false, shadowSeen = false;
        for (int i = 0; i < 100 && !(textSeen && shadowSeen); ++i) {
            const std::string mem = root.read("/dev/fb/0");
            for (std::size_t at = 0; at + 4 <= mem.size() && !(textSeen && shadowSeen); at += 4) {
                textSeen = textSeen || mem.compare(at, 4, text) == 0;
                shadowSeen = shadowSeen || mem.compare(at, 4, shadow) == 0;
            }
            std::this_thread::sleep_for(20ms);
        }
        return textSeen && shadowSeen;
    }

    void stop()
    {
        daemon.signal(SIGUSR1);
        EXPECT_EQ(daemon.waitForExit(), 0) << daemon.log();
    }

    TempRoot root;
    DaemonRunner daemon {root.path()};
};

TEST_F(DaemonScreenTest, ScreenOnTheStandInWithoutSkin)
{
    const std::vector<std::string> folders = root.folders();
    startAndWaitForScreen("2FB: stride=720\n");
    const std::string log = daemon.log();
    EXPECT_NE(log.find("2FB: Found 405k video memory\n2FB: Current framebuffer info\n2FB: bpp=8\n"
                       "2FB: width=720\n2FB: height=576\n2FB: stride=720\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("2FB: Loading skin: NotFound\n2FB: failed to load user defined skin NotFound, falling back to "
                       "/share/tuxbox/enigma/skins/stone.esml\n"),
              std::string::npos)
        << log;
    int lines = 0;
    const auto cmap = readCmap(root, &lines);
    EXPECT_EQ(lines, 256);
    // Palette entries 0 to 15 as the daemon starts: 0 opaque black, the rest
    // black and fully transparent; red 0 goes out as 256.
    EXPECT_EQ(cmap[240].red, 256u);
    EXPECT_EQ(cmap[240].transp, 0u);
    for (int slot = 241; slot < 256; ++slot) {
        EXPECT_EQ(cmap[slot].red, 256u) << slot;
        EXPECT_EQ(cmap[slot].transp, 255u * 256) << slot;
    }
    // No skin: slot 0 clear, the others the built-in colours.
    EXPECT_NE(log.find("2FB: no skin colours, using the built-in colours\n"), std::string::npos) << log;
    EXPECT_EQ(cmap[0].transp, 255u * 256);
    for (int slot = 1; slot < 240; ++slot) {
        const PaletteEntry e = builtInColour(slot);
        EXPECT_EQ(cmap[slot].red + cmap[slot].green + cmap[slot].blue, (e.red + e.green + e.blue) * 256u) << slot;
        EXPECT_EQ(cmap[slot].transp, 0u) << slot;
    }

    // The banner is drawn in the text and background colours (31 and 26),
    // then cleared with colour 0.
    EXPECT_TRUE(bannerShows());
    bool cleared = false;
    for (int i = 0; i < 200 && !cleared; ++i) {
        const std::string mem = root.read("/dev/fb/0");
        cleared = mem.find_first_not_of('\0') == std::string::npos;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(cleared);
    stop();
    // The host's configuration folder is missing: nothing is made in its place.
    EXPECT_EQ(root.folders(), folders);
}

// At 32 bits per pixel without a skin the banner shows in the built-in
// colours, and what the daemon clears is clear: after it ends no pixel it
// drew stays opaque, and no folder was made.
TEST_F(DaemonScreenTest, ThirtyTwoBitsPerPixelWithoutSkinDrawsTheBuiltInColoursAndLeavesNothingOpaque)
{
    root.makeFramebuffer(720, 576, 32);
    {
        std::string clear;
        for (int i = 0; i < 720 * 576; ++i)
            clear.append("\0\0\0\xFF", 4);  // what the host leaves: clear black
        root.write("/dev/fb/0", clear);
    }
    const std::vector<std::string> folders = root.folders();
    startAndWaitForScreen("2FB: stride=2880\n");
    auto bytesOf = [](int index) {
        const PaletteEntry e = builtInColour(index);
        return std::string{static_cast<char>(e.blue), static_cast<char>(e.green), static_cast<char>(e.red), '\0'};
    };
    EXPECT_TRUE(bannerShowsAt32(bytesOf(31), bytesOf(26)));
    ASSERT_TRUE(daemon.waitForLog(kFirstPollLine)) << daemon.log();
    stop();
    const std::string mem = root.read("/dev/fb/0");
    ASSERT_EQ(mem.size(), 2880u * 576);
    int opaque = 0;
    for (std::size_t at = 0; at < mem.size(); at += 4)
        opaque += mem[at + 3] != '\xFF';
    EXPECT_EQ(opaque, 0) << "opaque pixels left";
    EXPECT_EQ(root.folders(), folders);
}

TEST_F(DaemonScreenTest, MissingFontIsReportedAndTheDaemonRunsOn)
{
    root.remove("/share/fonts/pakenham.ttf");
    const std::string line =
        "2FB: font /share/fonts/pakenham.ttf cannot be loaded: cannot open resource (FreeType error 0x01)\n";
    startAndWaitForScreen(line.c_str());
    // The default font is the one missing: nothing to fall back to.
    EXPECT_EQ(daemon.countInLog("2FB: font "), 1) << daemon.log();
    // Past the banner's two seconds: the loop polls.
    ASSERT_TRUE(daemon.waitForLog(kFirstPollLine, 10s)) << daemon.log();
    EXPECT_TRUE(daemon.runningNow()) << daemon.log();
    EXPECT_EQ(root.read("/dev/fb/0").find_first_not_of('\0'), std::string::npos);
    stop();
}

// A configured font that cannot be loaded: one line at each start and each
// reload, naming it and FreeType's error, and the default font draws.
TEST_F(DaemonScreenTest, AFontThatCannotBeLoadedFallsBackToTheDefaultFontAtEveryStartAndReload)
{
    root.write("/share/fonts/cut.ttf", "not a font at all");
    root.write("/var/tuxbox/config/Vrix/Vrix.conf", "Font /share/fonts/cut.ttf\n");
    const std::string line =
        "2FB: font /share/fonts/cut.ttf cannot be loaded: unknown file format (FreeType error 0x02)\n"
        "2FB: drawing with the default font /share/fonts/pakenham.ttf instead\n";
    startAndWaitForScreen(line.c_str());
    EXPECT_TRUE(bannerShows());
    ASSERT_TRUE(daemon.waitForLog(kFirstPollLine, 10s)) << daemon.log();
    root.write("/tmp/.Vrix_Reload", "");
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Got Reload message!\n")) << daemon.log();
    for (int i = 0; i < 100 && daemon.countInLog(line) < 2; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(daemon.countInLog(line), 2) << daemon.log();
    EXPECT_EQ(daemon.countInLog("2FB: font "), 2) << daemon.log();
    stop();
}

TEST_F(DaemonScreenTest, ConfiguredFontIsLookedUpBelowTheRootOnly)
{
    // The root links the test font at its own path; a font of this machine
    // that is not below the root is not found.
    const std::string elsewhere = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    ASSERT_TRUE(std::filesystem::exists(elsewhere));
    ASSERT_FALSE(root.exists(elsewhere));
    root.remove("/share/fonts/pakenham.ttf");
    root.write("/var/tuxbox/config/Vrix/Vrix.conf", "Font " + elsewhere + "\n");
    startAndWaitForScreen(("2FB: font " + elsewhere + " cannot be loaded: ").c_str());
    stop();

    TempRoot linked;
    linked.makeFramebuffer();
    linked.write("/var/tuxbox/config/Vrix/Vrix.conf", std::string("Font ") + VRIX_TEST_FONT + "\n");
    DaemonRunner withFont(linked.path());
    withFont.start();
    ASSERT_TRUE(withFont.waitForLog("2FB: stride=")) << withFont.log();
    for (int i = 0; i < 100 && linked.read("/dev/fb/0").find('\x1F') == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(linked.read("/dev/fb/0").find('\x1F'), std::string::npos) << "no banner text";
    EXPECT_EQ(withFont.log().find("cannot be loaded"), std::string::npos) << withFont.log();
    withFont.signal(SIGUSR1);
    EXPECT_EQ(withFont.waitForExit(), 0);
}

TEST_F(DaemonScreenTest, ThirtyTwoBitsPerPixelShowsTheColoursOfTheColourMap)
{
    root.makeFramebuffer(720, 576, 32);
    root.write("/share/tuxbox/enigma/skins/default.esml", receiverSkin());
    startAndWaitForScreen("2FB: stride=2880\n");
    // The banner's text (31) and shadow (26) come out as the colour map
    // shows those slots at 8 bits per pixel: opaque white and dark grey.
    const auto cmap = readCmap(root);
    auto bytesOf = [&](int slot) {
        const CmapSlot& c = cmap[static_cast<std::size_t>(slot)];
        return std::string{static_cast<char>(c.blue >> 8), static_cast<char>(c.green >> 8),
                           static_cast<char>(c.red >> 8), static_cast<char>(c.transp >> 8)};
    };
    ASSERT_EQ(bytesOf(31), std::string("\xFF\xFF\xFF\0", 4));
    EXPECT_TRUE(bannerShowsAt32(bytesOf(31), bytesOf(26)));
    // When the banner goes, its lines are what slot 0 shows: clear.
    ASSERT_TRUE(daemon.waitForLog("Vrixd: First run or reload issued...")) << daemon.log();
    const std::string mem = root.read("/dev/fb/0");
    for (int y = 20; y < 70; y += 7)
        EXPECT_EQ(mem.substr(static_cast<std::size_t>(y) * 2880 + 4 * 360, 4), bytesOf(0)) << y;
    EXPECT_EQ(bytesOf(0)[3], '\xFF');
    stop();
}

TEST_F(DaemonScreenTest, ColourMapComesFromTheHostSkinAndConfiguration)
{
    root.write("/share/tuxbox/enigma/skins/default.esml",
               "<eskin><colors>"
               "<color name=\"black\" color=\"#00000000\"/>"
               "<color name=\"grey\" color=\"#00000000\" end=\"#00ffffff\" size=\"8\"/>"
               "<color name=\"red\" color=\"#80ff0000\"/>"
               "</colors></eskin>");
    root.write("/var/tuxbox/config/enigma/config", "i:/ezap/osd/alpha=000000c8\ns:/ezap/ui/skin=/nowhere.esml\n\n");
    startAndWaitForScreen();
    const std::string log = daemon.log();
    EXPECT_NE(log.find("2FB: Loading skin: /nowhere.esml\n"), std::string::npos) << log;
    EXPECT_NE(log.find("2FB: alpha: 200\n"), std::string::npos) << log;
    const auto cmap = readCmap(root);
    EXPECT_EQ(cmap[0].red + cmap[0].green + cmap[0].blue + cmap[0].transp, 0u);
    EXPECT_EQ(cmap[8].red, 0u);
    EXPECT_EQ(cmap[9].red, 36u * 256);
    EXPECT_EQ(cmap[9].green, 36u * 256);
    EXPECT_EQ(cmap[9].blue, 36u * 256);
    EXPECT_EQ(cmap[15].red, 255u * 256);
    EXPECT_EQ(cmap[15].blue, 255u * 256);
    // The red takes slot 1, its transparency through alpha 200.
    EXPECT_EQ(cmap[1].red, 255u * 256);
    EXPECT_EQ(cmap[1].transp, (128u * 200 / 256) * 256);
    EXPECT_EQ(cmap[240].red, 256u);
    EXPECT_EQ(cmap[255].transp, 255u * 256);
    stop();
}

TEST_F(DaemonScreenTest, VirtualReceiversBaseSkinGivesTheSlotsTheSettingsUse)
{
    root.write("/share/tuxbox/enigma/skins/default.esml", receiverSkin());
    startAndWaitForScreen();
    EXPECT_EQ(daemon.log().find("2FB: skin load failed"), std::string::npos) << daemon.log();
    const auto cmap = readCmap(root);
    // 0 clear, 24 to 31 black faded to white, 26 (the background box) a dark
    // grey, 24 (outline) black and 31 (text) white, all opaque.
    EXPECT_EQ(cmap[0].transp, 255u * 256);
    const unsigned grey[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(cmap[24 + i].red, grey[i] * 256) << 24 + i;
        EXPECT_EQ(cmap[24 + i].green, grey[i] * 256) << 24 + i;
        EXPECT_EQ(cmap[24 + i].blue, grey[i] * 256) << 24 + i;
        EXPECT_EQ(cmap[24 + i].transp, 0u) << 24 + i;
    }
    stop();
}

}  // namespace

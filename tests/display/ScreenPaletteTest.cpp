// Screen construction, the Palette, the transfer tables and the colour map.

#include "ScreenFixture.h"

#include "common/Settings.h"
#include "platform/FramebufferDevice.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace {

// ---- construction

TEST_F(ScreenTest, ConstructionOnTheStandInLogsTheGeometryAndLoadsTheColourMap)
{
    makeScreen();
    ASSERT_TRUE(fb->available());
    for (const char* line : {"2FB: Found 405k video memory\n", "2FB: Current framebuffer info\n", "2FB: bpp=8\n",
                             "2FB: width=720\n", "2FB: height=576\n", "2FB: stride=720\n"})
        EXPECT_NE(constructionLog.find(line), std::string::npos) << line;
    int lines = 0;
    const auto cmap = readCmap(root, &lines);
    EXPECT_EQ(lines, 256);
    // Without a skin the skin slots hold the built-in colours: slot 0
    // clear, 1 to 36 the teletext colour table, opaque, the rest opaque
    // black; 240 to 255 are the Palette's first 16 entries, red 0 sent as 256.
    EXPECT_NE(constructionLog.find("2FB: no skin colours, using the built-in colours\n"), std::string::npos);
    EXPECT_EQ(cmap[0].red + cmap[0].green + cmap[0].blue, 0u);
    EXPECT_EQ(cmap[0].transp, 255u * 256);
    // Expected values combine two steps: a 4-bit component n becomes n * 2288 / 256, rounded down,
    // and the map file then carries that times 256. So 15 gives 134, 7 gives 62 and 13 gives 116.
    const unsigned white = 134 * 256, half = 62 * 256;
    EXPECT_EQ(cmap[7].red, white);  // 0xFFF
    EXPECT_EQ(cmap[7].blue, white);
    EXPECT_EQ(cmap[26].red, half);  // 0x7F7
    EXPECT_EQ(cmap[26].green, white);
    EXPECT_EQ(cmap[26].blue, half);
    EXPECT_EQ(cmap[31].green, 116u * 256);  // 0xDDD
    // The skin slots end at 239. Here a red of 0 is expected as plain 0, unlike in the Palette
    // slots checked below, so the two ranges must not share one conversion rule.
    for (int slot = 1; slot < 240; ++slot) {
        EXPECT_EQ(cmap[slot].transp, 0u) << slot;
        const PaletteEntry e = builtInColour(slot);
        EXPECT_EQ(cmap[slot].red, e.red * 256u) << slot;
        EXPECT_EQ(cmap[slot].green, e.green * 256u) << slot;
        EXPECT_EQ(cmap[slot].blue, e.blue * 256u) << slot;
    }
    // Palette entry i sits in slot 240 + i. The replacement of 0 by 256 applies to red alone;
    // green, blue and transparency go out as the entry's value times 256, zero included.
    for (int i = 0; i < 16; ++i) {
        const CmapSlot& s = cmap[240 + i];
        EXPECT_EQ(s.red, Palette[i].red == 0 ? 256u : Palette[i].red * 256u) << i;
        EXPECT_EQ(s.green, Palette[i].green * 256u) << i;
        EXPECT_EQ(s.blue, Palette[i].blue * 256u) << i;
        EXPECT_EQ(s.transp, Palette[i].transp * 256u) << i;
    }
}

TEST_F(ScreenTest, VideoMemoryIsLoggedInWholeKilobytes)
{
    // 1280 x 820 at 8 bits: 1,049,600 bytes.
    makeScreen(1280, 820, 8);
    // 1,049,600 / 1024 is exactly 1025. Counting in thousands would give 1049 instead, so this
    // size tells the two units apart.
    EXPECT_NE(constructionLog.find("2FB: Found 1025k video memory\n"), std::string::npos);
    EXPECT_NE(constructionLog.find("2FB: stride=1280\n"), std::string::npos);
}

TEST_F(ScreenTest, MissingDeviceLeavesAScreenOnWhichEveryOperationDoesNothing)
{
    testing::internal::CaptureStderr();
    fb = std::make_unique<FrameBuffer>(VRIX_TEST_FONT);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("2FB: Could not open frame buffer\n2FB: Framebuffer not available.\n"), std::string::npos);
    EXPECT_FALSE(fb->available());

    std::uint8_t out[4] = {9, 9, 9, 9};
    const std::uint8_t bitmap[4] = {1, 2, 3, 4};
    // Starting at -1 shows that measureString writes zeros on an unavailable screen instead of
    // leaving its outputs alone, so callers can use width and height without asking available()
    // first.
    int w = -1, h = -1, d = -1;
    testing::internal::CaptureStderr();
    fb->fillRect(0, 0, 720, 576, 5);
    fb->renderString("Hello", 10, 50, 700, 1, 30, 5);
    fb->measureString(30, "Hello", w, h, d);
    fb->ReadPixel(3, 3, out);
    fb->BlitBitmap(bitmap, 2, 2, 0, 0);
    fb->allocBackBuffer(10, 1);
    fb->selectBackBuffer(1);
    fb->flushBackBuffer(0);
    fb->freeBackBuffer();
    fb->applyColorMap();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(fb->stringWidth("Hello"), 0);
}

// A font that cannot be loaded is named in one line with FreeType's error;
// the screen then draws with the default font when that one loads, and says
// so, and draws nothing when it does not.
TEST_F(ScreenTest, AFontThatCannotBeLoadedIsNamedOnceAndTheDefaultFontServes)
{
    // The damaged variants are derived from the real test font. The size check below makes sure
    // that both the 200-byte cut and the half cut really shorten it.
    std::ifstream in(VRIX_TEST_FONT, std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(font.size(), 20000u);
    std::string corrupt = font;
    // The first 12 bytes, the fixed header of a TrueType file, stay intact, so the file can still
    // be taken for a font and has to fail later than the "not a font" case. XOR with a non-zero
    // value changes each byte it hits, whatever was there.
    for (std::size_t at = 12; at < corrupt.size(); at += 7)
        corrupt[at] = static_cast<char>(corrupt[at] ^ 0x5A);  // past the header: the tables are garbage
    struct Case {
        const char* name;
        std::string content;  // "" for none, "/" for a folder
        const char* error;
    };
    const Case cases[] = {
        {"missing", "", "cannot open resource (FreeType error 0x01)"},
        {"folder", "/", "cannot open resource (FreeType error 0x01)"},
        {"empty", std::string(), ""},
        {"truncated to its header", font.substr(0, 200), ""},
        {"truncated to half", font.substr(0, font.size() / 2), ""},
        {"corrupt", corrupt, ""},
        {"not a font", std::string(5000, 'x'), "unknown file format (FreeType error 0x02)"},
    };
    const std::string bad = "/share/fonts/bad.ttf";
    std::filesystem::create_directories(root.at("/share/fonts"));
    for (bool withDefault : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withDefault ? ", with the default font" : ", without"));
            // The old screen goes before the files change. Without this, makeScreen would build
            // the new FrameBuffer while the previous one still existed, since the pointer is
            // assigned after construction.
            fb.reset();
            // Both paths start absent in each round. The bad font may have been a folder, hence
            // remove_all; the default font is a symbolic link, and remove takes away the link
            // without touching the test font it points to.
            std::filesystem::remove_all(root.at(bad));
            std::filesystem::remove(root.at(kDefaultFontName));
            // The case's name decides what is set up, not its content: "folder" and "missing"
            // ignore the content field, and every other name writes it as the file. Renaming one
            // of these two cases therefore changes what is tested.
            if (std::string(c.name) == "folder")
                std::filesystem::create_directories(root.at(bad));
            else if (std::string(c.name) != "missing")
                root.write(bad, c.content);
            // Creating a link fails if the path already exists, so this depends on the removal at
            // the start of the round.
            if (withDefault)
                std::filesystem::create_symlink(VRIX_TEST_FONT, root.at(kDefaultFontName));
            // The font is passed by its path inside the root while the file was placed at
            // root.at(bad). The log is expected to name the path as passed, without the temporary
            // folder in front.
            makeScreen(720, 576, 8, bad.c_str());
            const std::string line = "2FB: font " + bad + " cannot be loaded: ";
            const std::size_t at = constructionLog.find(line);
            ASSERT_NE(at, std::string::npos) << constructionLog;
            // Searching again from one character past the first hit proves that the message
            // appears exactly once.
            EXPECT_EQ(constructionLog.find(line, at + 1), std::string::npos) << constructionLog;
            EXPECT_NE(constructionLog.find(line + c.error), std::string::npos) << constructionLog;
            EXPECT_EQ(constructionLog.find("Errorcode"), std::string::npos) << constructionLog;
            const std::string fallback = std::string("2FB: drawing with the default font ") + kDefaultFontName +
                                         " instead\n";
            // Comparing two truth values covers both directions: the fallback message must be
            // there with a default font and must be absent without one. The next checks on
            // available() and on the drawn pixels work the same way.
            EXPECT_EQ(constructionLog.find(fallback) != std::string::npos, withDefault) << constructionLog;
            EXPECT_EQ(fb->available(), withDefault);
            fb->renderString("Hello", 10, 50, 700, 1, 30, 7);
            // At 8 bits per pixel a pixel is its colour index, so text drawn in colour 7 shows up
            // as bytes of value 7. The rounds without a default font also need the video memory to
            // be free of the 7s drawn in earlier rounds.
            EXPECT_EQ(memory().find('\x07') != std::string::npos, withDefault);
            if (!withDefault) {
                EXPECT_NE(constructionLog.find(std::string("2FB: font ") + kDefaultFontName + " cannot be loaded: "),
                          std::string::npos)
                    << constructionLog;
            }
        }
    }
}

TEST_F(ScreenTest, UnreadableModeFileFailsTheScreenInformation)
{
    struct Case {
        const char* mode;
        bool works;
    };
    // A mode needs three usable fields. A missing line end does no harm, while a missing depth, a
    // width of 0, a depth of 12 and a width of 99999 each make the screen unavailable.
    const Case cases[] = {
        {"720 576 8\n", true}, {"360 288 8", true},     {"720 576\n", false},
        {"0 576 8\n", false},  {"720 576 12\n", false}, {"99999 576 8\n", false},
    };
    for (const Case& c : cases) {
        root.makeFramebuffer();
        // The mode is written after makeFramebuffer has set up the device and before the screen is
        // constructed. makeScreen cannot be used here, because it calls makeFramebuffer again
        // between the two.
        root.write("/dev/fb/0.mode", c.mode);
        testing::internal::CaptureStderr();
        FrameBuffer screen(VRIX_TEST_FONT);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(screen.available(), c.works) << c.mode;
        if (!c.works) {
            EXPECT_NE(log.find("2FB: Could not execute FBIOGET_VSCREENINFO\n2FB: Framebuffer not available.\n"),
                      std::string::npos)
                << c.mode;
        }
    }
}

TEST_F(ScreenTest, VideoMemoryShorterThanTheGeometryIsNeverPassed)
{
    // A stand-in file of 100 lines under a 576-line mode: drawing over the
    // whole screen touches only what the file holds.
    root.makeFramebuffer();
    std::filesystem::resize_file(root.at("/dev/fb/0"), 720 * 100);
    testing::internal::CaptureStderr();
    FrameBuffer screen(VRIX_TEST_FONT);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(screen.available());
    screen.fillRect(0, 0, 720, 576, 9);
    // The text lies far below row 99, where the file holds nothing, so this call must leave the
    // file as the fill left it.
    screen.renderString("Bottom line", 10, 570, 700, 0, 40, 9);
    const std::string mem = root.read("/dev/fb/0");
    // The size check shows that drawing did not extend the file. The comparison after it shows
    // that the fill was clipped and not dropped: each byte that exists was painted.
    ASSERT_EQ(mem.size(), 720u * 100);
    EXPECT_EQ(mem, std::string(720 * 100, '\x09'));
}

TEST_F(ScreenTest, ColourMapFileIsReplacedWholeAtEveryLoad)
{
    makeScreen();
    struct stat before {};
    ASSERT_EQ(::stat(root.at("/dev/fb/0.cmap").c_str(), &before), 0);
    // The 32-bit value reads red, green, blue, transparency from the top byte down. Entry 3 lands
    // in slot 240 + 3 = 243 once applyColorMap runs; setting the entry does not reach the map file
    // by itself.
    FrameBuffer::setPaletteEntry(3, 0x11223344);
    fb->applyColorMap();
    struct stat after {};
    // The inode number tells a replaced file from one rewritten in place. The old file still
    // exists while the new one is being made, so the two cannot share a number.
    ASSERT_EQ(::stat(root.at("/dev/fb/0.cmap").c_str(), &after), 0);
    // A new file renamed over the old one: a reader never sees half a map.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_FALSE(root.exists("/dev/fb/0.cmap.new"));
    const auto cmap = readCmap(root);
    EXPECT_EQ(cmap[243].red, 0x11u * 256);
    EXPECT_EQ(cmap[243].green, 0x22u * 256);
    EXPECT_EQ(cmap[243].blue, 0x33u * 256);
    EXPECT_EQ(cmap[243].transp, 0x44u * 256);
}

// ---- Palette

TEST_F(ScreenTest, PaletteEntryFromThirtyTwoBitsIsStoredBlueGreenRedTransparency)
{
    FrameBuffer::setPaletteEntry(7, 0x11223344);
    // The raw bytes are read because the order in memory is what is tested. Checks through the
    // field names would still pass if the fields of PaletteEntry were reordered.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&Palette[7]);
    EXPECT_EQ(bytes[0], 0x33);
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
}

TEST_F(ScreenTest, TwelveBitEntriesScaleFourBitComponentsAndKeepTransparency)
{
    struct Case {
        std::uint16_t value;
        int red, green, blue;
    };
    // n * 2288 / 256: 0 -> 0, 5 -> 44, 7 -> 62, 8 -> 71, 15 -> 134.
    const Case cases[] = {{0xFFF, 134, 134, 134}, {0x00F, 134, 0, 0}, {0x0F0, 0, 134, 0}, {0xF00, 0, 0, 134},
                          {0x875, 44, 62, 71},    {0x000, 0, 0, 0}};
    // Red is in the lowest four bits, then green, then blue. For 0x875 red is 5, giving 44, green
    // is 7, giving 62, and blue is 8, giving 71.
    for (const Case& c : cases) {
        // 12-bit values carry no transparency, so a marker is set before each call and must
        // survive it.
        Palette[20].transp = 0x5A;
        FrameBuffer::setPaletteEntries(&c.value, 20, 1);
        EXPECT_EQ(Palette[20].red, c.red) << std::hex << c.value;
        EXPECT_EQ(Palette[20].green, c.green) << std::hex << c.value;
        EXPECT_EQ(Palette[20].blue, c.blue) << std::hex << c.value;
        EXPECT_EQ(Palette[20].transp, 0x5A);
    }
}

TEST_F(ScreenTest, DefaultColourTableMatchesTheTeletextColours)
{
    makeScreen();
    // Red, green, blue of entries 0 to 36 as the receiver shows them.
    const int expected[37][3] = {
        {0, 0, 0},       {134, 0, 0},    {0, 134, 0},    {134, 134, 0},   {0, 0, 134},    {134, 0, 134},
        {0, 134, 134},   {134, 134, 134}, {0, 0, 0},     {62, 0, 0},      {0, 62, 0},     {62, 62, 0},
        {0, 0, 62},      {62, 0, 62},    {0, 62, 62},    {62, 62, 62},    {134, 0, 44},   {134, 62, 0},
        {0, 134, 62},    {134, 134, 98}, {0, 107, 89},   {44, 0, 0},      {53, 44, 17},   {107, 62, 62},
        {26, 26, 26},    {134, 62, 62},  {62, 134, 62},  {134, 134, 62},  {62, 62, 134},  {134, 62, 134},
        {62, 134, 134},  {116, 116, 116}, {0, 17, 35},   {0, 8, 17},      {0, 17, 35},    {0, 0, 0},
        {0, 0, 0},
    };
    // Entry 37 is the first one after the 37-entry table and serves as a marker for writes past
    // its end. The initialiser follows the field order, so blue is 1.
    Palette[37] = {1, 2, 3, 4};
    testing::internal::CaptureStderr();
    fb->setDefaultPalette();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "2FB: Setting default color table.\n");
    // The expected numbers follow the 4-bit scaling above; for instance 98 is 11 * 2288 / 256 and
    // 107 is 12 * 2288 / 256, both rounded down. Transparency is not compared here.
    for (int i = 0; i < 37; ++i) {
        EXPECT_EQ(Palette[i].red, expected[i][0]) << i;
        EXPECT_EQ(Palette[i].green, expected[i][1]) << i;
        EXPECT_EQ(Palette[i].blue, expected[i][2]) << i;
    }
    EXPECT_EQ(Palette[37].blue, 1);  // beyond the table: untouched
}

TEST_F(ScreenTest, RedZeroAndOneBothReachTheDeviceAs256)
{
    makeScreen();
    FrameBuffer::setPaletteEntry(0, 0x00000000);
    FrameBuffer::setPaletteEntry(1, 0x01000000);
    FrameBuffer::setPaletteEntry(2, 0x02000000);
    // A return value of 1 means that the map was loaded. It is asserted first, because otherwise
    // the slots read below could be those from the screen's construction.
    ASSERT_EQ(fb->applyColorMap(), 1);
    const auto cmap = readCmap(root);
    EXPECT_EQ(cmap[240].red, 256u);
    EXPECT_EQ(cmap[241].red, 256u);
    EXPECT_EQ(cmap[242].red, 512u);
}

TEST_F(ScreenTest, RebuiltScreenKeepsThePaletteAndReloadsItsSlots)
{
    makeScreen();
    // The entry is changed without a call to applyColorMap, so slot 245 can show it below only
    // because building the new screen loads the map. The Palette does not belong to a FrameBuffer
    // object and outlives the reset.
    FrameBuffer::setPaletteEntry(5, 0x80402010);
    fb.reset();
    testing::internal::CaptureStderr();
    fb = std::make_unique<FrameBuffer>(VRIX_TEST_FONT);
    testing::internal::GetCapturedStderr();
    const auto cmap = readCmap(root);
    EXPECT_EQ(cmap[245].red, 0x80u * 256);
    EXPECT_EQ(cmap[245].green, 0x40u * 256);
    EXPECT_EQ(cmap[245].blue, 0x20u * 256);
    EXPECT_EQ(cmap[245].transp, 0x10u * 256);
}

// ---- transfer tables, seen through the colour map

// Slot 1 of a one-colour skin carries grey level g through the gamma table,
// and transparency t through the transparency table.
class TransferTest : public ScreenTest {
protected:
    // Builds a complete screen for one set of inputs and returns what its construction wrote to
    // the map. Skin and configuration must be on disk before the constructor runs. The skin's
    // single colour is read back from index 0, the first slot.
    CmapSlot slotFor(int level, int brightness, int gamma, int alpha)
    {
        char colour[16];
        // The same level fills all four components, so one slot shows both tables at once: red,
        // green and blue go through the gamma table, transparency through its own. Levels must
        // stay within 0 to 255 to keep two digits each.
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x%02x", level, level, level, level);
        root.write("/share/tuxbox/enigma/skins/default.esml",
                   std::string("<eskin><colors><color name=\"c\" color=\"") + colour + "\"/></colors></eskin>");
        char config[200];
        // The store reads integers as hexadecimal, so 128 is written as 00000080. The line end
        // after alpha matters: the store drops the last character of an unfinished last line,
        // which would turn 000000ff into 15.
        std::snprintf(config, sizeof config, "i:/ezap/osd/brightness=%08x\ni:/ezap/osd/gamma=%08x\ni:/ezap/osd/alpha=%08x\n",
                      static_cast<unsigned>(brightness), static_cast<unsigned>(gamma), static_cast<unsigned>(alpha));
        root.write("/var/tuxbox/config/enigma/config", config);
        root.makeFramebuffer();
        testing::internal::CaptureStderr();
        FrameBuffer screen(VRIX_TEST_FONT);
        testing::internal::GetCapturedStderr();
        return readCmap(root)[0];
    }
};

TEST_F(TransferTest, GammaBrightnessAndAlphaShapeTheSkinColours)
{
    // Brightness shifts by its distance from 128: level 200 at brightness 0 gives 72, and level
    // 100 stops at 0. With gamma 0, level 0 gives 128 - 128 * 64 / 192 = 86, the quotient being
    // cut to 42.
    struct Case {
        int level, brightness, gamma, alpha;
        unsigned colour, transp;  // 8-bit outputs
    };
    const Case cases[] = {
        // brightness 128, gamma 128: identity
        {0, 128, 128, 255, 0, 0},
        {77, 128, 128, 255, 77, 76},
        {200, 128, 128, 255, 200, 199},
        // gamma 0: slope 64/192 around 128
        {0, 128, 0, 255, 86, 0},
        {255, 128, 0, 255, 170, 255},
        // brightness 0: 0 up to 128, level - 128 above
        {100, 0, 128, 255, 0, 99},
        {128, 0, 128, 255, 0, 127},
        {200, 0, 128, 255, 72, 199},
        // alpha: transparency scaled, 255 stays fully transparent
        {254, 128, 128, 255, 254, 253},
        {255, 128, 128, 255, 255, 255},
        {128, 128, 128, 200, 128, 100},
        {254, 128, 128, 0, 254, 0},
        {255, 128, 128, 0, 255, 255},
        // host values out of range clamp instead of wrapping
        {255, 1000, 128, 255, 255, 255},
        {200, 128, 128, 100000, 200, 255},
    };
    for (const Case& c : cases) {
        const CmapSlot s = slotFor(c.level, c.brightness, c.gamma, c.alpha);
        EXPECT_EQ(s.red, c.colour * 256) << c.level << " " << c.brightness << " " << c.gamma << " " << c.alpha;
        EXPECT_EQ(s.green, s.red);
        EXPECT_EQ(s.blue, s.red);
        // Transparency is level * alpha / 256 rounded down: 128 * 200 / 256 is 100, and 77 * 255 /
        // 256 is 76. Level 255 is exempt and stays 255 even at alpha 0. The clamp acts on the
        // result and not on alpha: 200 at alpha 100000 gives 255, where an alpha cut to 255 would
        // give 199.
        EXPECT_EQ(s.transp, c.transp * 256) << c.level << " " << c.brightness << " " << c.gamma << " " << c.alpha;
    }
}

// ---- 32 bits per pixel

TEST_F(ScreenTest, ThirtyTwoBitsPerPixelDrawsWhatTheColourMapShowsAtEight)
{
    PaletteGuard guard;
    // Slot 0 clear, slot 1 an opaque red, slot 2 a half-clear green.
    root.write("/share/tuxbox/enigma/skins/default.esml",
               "<eskin><colors><color name=\"clear\" color=\"#ff000000\"/>"
               "<color name=\"red\" color=\"#00c02010\"/><color name=\"green\" color=\"#8020a040\"/>"
               "</colors></eskin>");
    // Four bytes per pixel make the stride 720 * 4 = 2880, the row length used for the offsets
    // below.
    makeScreen(720, 576, 32);
    ASSERT_TRUE(fb->available());
    EXPECT_NE(constructionLog.find("2FB: stride=2880\n"), std::string::npos);
    FrameBuffer::setPaletteEntry(3, 0x11223344);
    FrameBuffer::setPaletteEntry(0, 0x00000000);
    fb->applyColorMap();  // Palette 0 to 15 reach slots 240 to 255
    const auto cmap = readCmap(root);

    // Each colour index drawn three ways; every pixel holds blue, green,
    // red and transparency of the slot as the colour map file carries it.
    const int indices[] = {0, 1, 2, 3, 240, 243, 255, 256 + 1, -255};
    // The last two check that just the low byte of an index counts: 257 and -255 both select slot
    // 1.
    for (const int index : indices) {
        SCOPED_TRACE(index);
        const CmapSlot& slot = cmap[static_cast<std::size_t>(index & 0xFF)];
        // The map carries each component times 256, so the shift by 8 brings back the byte. The
        // string is laid out in the order of a pixel in memory, blue first.
        std::string want = {static_cast<char>(slot.blue >> 8), static_cast<char>(slot.green >> 8),
                            static_cast<char>(slot.red >> 8), static_cast<char>(slot.transp >> 8)};
        // Slot 240 was given red 0 above. The map shows 256 for it, which the shift would turn
        // into 1, but the pixel must hold the real 0. A Palette red of 1 also appears as 256, so
        // the map alone cannot tell the two apart.
        if ((index & 0xFF) >= 240 && slot.red == 256)
            want[2] = '\0';  // a Palette red 0, which the device receives as 256
        fb->fillRect(10, 20, 4, 0, 0);
        fb->fillRect(10, 20, 2, 1, index);
        const std::uint8_t bitmap[] = {static_cast<std::uint8_t>(index)};
        fb->BlitBitmap(bitmap, 1, 1, 100, 100);  // 0 is not drawn by a blit
        fb->renderString("I", 200, 60, 720, 0, 30, index);
        // The copy is taken after the three drawings, since the lambda below reads from it and not
        // from the live video memory. Pixel (10, 20) starts at 20 * 2880 + 40 = 57,640.
        const std::string mem = memory();
        auto at = [&](int x, int y) { return mem.substr(static_cast<std::size_t>(y) * 2880 + 4 * x, 4); };
        EXPECT_EQ(at(10, 20), want);
        EXPECT_EQ(at(11, 20), want);
        if (bitmap[0] != 0) {
            EXPECT_EQ(at(100, 100), want);
        }
        std::uint8_t out[4] = {};
        fb->ReadPixel(10, 20, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), want);
        EXPECT_EQ(fb->pixelBytes(index), (std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(want[0]),
                  static_cast<std::uint8_t>(want[1]), static_cast<std::uint8_t>(want[2]), static_cast<std::uint8_t>(want[3])}));
        // The text's stem: some pixel of the glyph holds the colour.
        bool stem = false;
        // The exact column of the stem depends on the font, so the box above the baseline at 60 is
        // searched for one pixel in the full colour.
        for (int y = 30; y < 60 && !stem; ++y)
            for (int x = 200; x < 215 && !stem; ++x)
                stem = at(x, y) == want;
        EXPECT_TRUE(stem);
    }
    // Slot 0 of this skin is clear, slot 1 opaque, slot 3 (no skin colour)
    // is not the Palette's entry 3 but the map's empty slot.
    EXPECT_EQ(fb->pixelBytes(0)[3], 255);
    // The fourth byte is transparency and not opacity: 0 is opaque and 255 is clear.
    EXPECT_EQ(fb->pixelBytes(1)[3], 0);
    EXPECT_EQ(fb->pixelBytes(243), (std::array<std::uint8_t, 4>{0x33, 0x22, 0x11, 0x44}));
    EXPECT_NE(fb->pixelBytes(3), fb->pixelBytes(243));

    // A Palette change reaches the pixels with the next colour map, as it
    // reaches the screen at 8 bits per pixel.
    FrameBuffer::setPaletteEntry(3, 0x55667788);
    // Changing the Palette alone leaves the pixel bytes as they were at the last applyColorMap, so
    // drawing in between still uses the old colour.
    EXPECT_EQ(fb->pixelBytes(243), (std::array<std::uint8_t, 4>{0x33, 0x22, 0x11, 0x44}));
    fb->applyColorMap();
    // 0x55667788 holds red 0x55, green 0x66, blue 0x77 and transparency 0x88, which come out here
    // in pixel order.
    EXPECT_EQ(fb->pixelBytes(243), (std::array<std::uint8_t, 4>{0x77, 0x66, 0x55, 0x88}));
}

}  // namespace

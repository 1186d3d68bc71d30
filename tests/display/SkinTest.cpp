// Named colours of the host's skin files and the colour map slots they get;
// the skin import of screen construction with its fallbacks.

#include "ScreenFixture.h"

#include "display/Skin.h"

namespace {

// The order in which these paths are tried is what the import tests below check. The user copy is
// read instead of the system copy when both exist, and the stone skin comes before the nemesis
// skin as a fallback.
constexpr const char* kSystemBase = "/share/tuxbox/enigma/skins/default.esml";
constexpr const char* kUserBase = "/var/tuxbox/config/enigma/skins/default.esml";
constexpr const char* kStone = "/share/tuxbox/enigma/skins/stone.esml";
constexpr const char* kNemesis = "/share/tuxbox/enigma/skins/nemesis_gl3d.esml";

// Wraps colour elements in a minimal document with one colors element. The text goes in unescaped,
// so callers must pass well-formed elements. A different root name builds a document that parses
// but is not a skin.
std::string skin(const std::string& colours, const char* root = "eskin")
{
    return std::string("<") + root + "><colors>" + colours + "</colors></" + root + ">";
}

// Gives the tests a temporary root as process root, so that a path such as "/skin.esml" names a
// file inside it. slotsOf leaves its Skin in the fixture, which lets a test look at the palette,
// slot use and names behind the slots it returned.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override { root.setAsProcessRoot(); }

    // Loads one document and gives its colours slots; the first slot of
    // every named colour, in order.
    std::vector<int> slotsOf(const std::string& document)
    {
        root.write("/skin.esml", document);
        // A fresh Skin is needed because load adds documents to those loaded before. With a shared
        // one, the colours of an earlier case would still hold their slots.
        colours = std::make_unique<Skin>();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not
        // compile in a function that returns a vector.
        EXPECT_EQ(colours->load("/skin.esml"), 0);
        // load only reads the document; the names and slots appear once parseColors has run.
        colours->parseColors();
        std::vector<int> slots;
        for (const NamedColour& c : colours->namedColours())
            slots.push_back(c.firstSlot);
        return slots;
    }

    TempRoot root;
    // Null until slotsOf has run, and replaced by each call, so it must not be dereferenced
    // earlier.
    std::unique_ptr<Skin> colours;
};

// ---- slot allocation

TEST_F(SkinTest, ColoursTakeTheFirstFreeAlignedBlockOfTheirSize)
{
    // These take slots 0 to 254 and leave 255 as the single free slot.
    std::string singles255;
    for (int i = 0; i < 255; ++i)
        singles255 += "<color name=\"s" + std::to_string(i) + "\" color=\"#0\"/>";
    struct Case {
        const char* what;
        std::string colours;
        std::vector<int> slots;
    };
    // A block starts at a multiple of its size, and later colours fill the gaps this leaves. With
    // sizes 2, 4, 1, 1 the pair takes 0-1, the block of 4 cannot start at 2 and takes 4-7, and the
    // singles then get 2 and 3. A colour without room stays in the list with slot -1 and can still
    // be named by others: x refers to h, but finds the map filled by w and gets -1 too. A negative
    // size, in contrast, removes the colour from the list.
    const Case cases[] = {
        {"single then gradient of 8",
         "<color name=\"black\" color=\"#00000000\"/>"
         "<color name=\"grey\" color=\"#00000000\" end=\"#00ffffff\" size=\"8\"/>",
         {0, 8}},
        {"sizes 2, 4, 1, 1",
         "<color name=\"a\" color=\"#1\" end=\"#2\" size=\"2\"/><color name=\"b\" color=\"#1\" end=\"#2\" size=\"4\"/>"
         "<color name=\"c\" color=\"#1\"/><color name=\"d\" color=\"#1\"/>",
         {0, 4, 2, 3}},
        {"absent, zero and unreadable sizes are 1",
         "<color name=\"a\" color=\"#1\"/><color name=\"b\" color=\"#1\" size=\"0\"/>"
         "<color name=\"c\" color=\"#1\" size=\"abc\"/>",
         {0, 1, 2}},
        {"a block that would pass slot 255 gets nothing",
         singles255 + "<color name=\"g\" color=\"#1\" end=\"#2\" size=\"3\"/><color name=\"last\" color=\"#1\"/>",
         [] {
             // Expected are 0 to 254 for the singles, -1 for the block of 3, and 255 for the last
             // single: a failed block must not use up the slot that is left.
             std::vector<int> v;
             for (int i = 0; i < 255; ++i)
                 v.push_back(i);
             v.push_back(-1);
             v.push_back(255);
             return v;
         }()},
        {"huge sizes get nothing but stay defined",
         "<color name=\"h\" color=\"#1\" end=\"#2\" size=\"257\"/><color name=\"i\" color=\"#1\" end=\"#2\" size=\"99999999999999\"/>"
         "<color name=\"w\" color=\"#1\" end=\"#2\" size=\"256\"/><color name=\"x\" color=\"h\"/>",
         {-1, -1, 0, -1}},
        {"a negative size is left out",
         "<color name=\"n\" color=\"#1\" end=\"#2\" size=\"-4\"/><color name=\"m\" color=\"#1\" size=\"-1\"/>"
         "<color name=\"a\" color=\"#1\"/>",
         {0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slotsOf(skin(c.colours)), c.slots) << c.what;
        // Every used slot belongs to exactly one colour.
        int used = 0;
        for (bool u : colours->slotUse())
            used += u;
        int given = 0;
        // A colour without slots counts as 0 whatever its size. If two colours shared a slot, this
        // sum would exceed the used count; a slot marked but given to no colour would make it
        // smaller.
        for (const NamedColour& n : colours->namedColours())
            given += n.firstSlot >= 0 ? n.size : 0;
        EXPECT_EQ(used, given) << c.what;
    }
}

TEST_F(SkinTest, GradientRunsFromItsColourToItsEnd)
{
    // The blocks land at 0 for black, 8-15 for grey and 4-7 for down, which fills the gap before
    // grey. The palette indexes below rely on this layout.
    slotsOf(skin("<color name=\"black\" color=\"#00000000\"/>"
                 "<color name=\"grey\" color=\"#00000000\" end=\"#80ffffff\" size=\"8\"/>"
                 "<color name=\"down\" color=\"#00ff0000\" end=\"#00000000\" size=\"4\"/>"));
    const auto& p = colours->palette();
    // A gradient of 8 has 7 steps, so entry k is start + (end - start) * k / 7 in whole numbers.
    // Slot 9 is k = 1: 255 / 7 gives 36 and, for transparency, 128 / 7 gives 18. Slot 15 is k = 7
    // and meets the end exactly.
    EXPECT_EQ(p[9].red, 36);  // 255 / 7
    EXPECT_EQ(p[9].green, 36);
    EXPECT_EQ(p[9].blue, 36);
    EXPECT_EQ(p[9].transp, 18);
    EXPECT_EQ(p[15].red, 255);
    EXPECT_EQ(p[15].transp, 128);
    // Falling values truncate toward zero: 255 - 255 * k / 3.
    EXPECT_EQ(p[4].red, 255);
    EXPECT_EQ(p[5].red, 170);
    EXPECT_EQ(p[6].red, 85);
    EXPECT_EQ(p[7].red, 0);
    EXPECT_EQ(p[1].red, 0);  // never given: opaque black
    EXPECT_EQ(p[1].transp, 0);
}

TEST_F(SkinTest, ColoursResolveFromHexOrFromEarlierNames)
{
    // Seven of these sixteen elements survive. A reference resolves only to a name already
    // defined, so "self" and "later" drop out while "defined_later" itself stays. Also left out
    // are colours without usable hex digits, a size of 2 with a missing or unresolvable end, a
    // missing name or colour, and the wrong tag. Attribute names match in upper case too.
    slotsOf(skin("<color name=\"red\" color=\"#80ff0000\"/>"
                 "<color name=\"copy\" color=\"red\"/>"
                 "<color name=\"grad\" color=\"red\" end=\"#000000ff\" size=\"2\"/>"
                 "<color name=\"fromgrad\" color=\"grad\"/>"
                 "<color name=\"self\" color=\"self\"/>"
                 "<color name=\"later\" color=\"defined_later\"/>"
                 "<color name=\"defined_later\" color=\"#1\"/>"
                 "<color name=\"nohex\" color=\"#\"/>"
                 "<color name=\"nohex2\" color=\"#zz\"/>"
                 "<color name=\"noend\" color=\"#1\" size=\"2\"/>"
                 "<color name=\"badend\" color=\"#1\" end=\"nothing\" size=\"2\"/>"
                 "<color color=\"#1\"/>"
                 "<color name=\"nocolour\"/>"
                 "<color NAME=\"upper\" COLOR=\"#00010203\"/>"
                 "<colour name=\"wrongtag\" color=\"#1\"/>"
                 "<color name=\"long\" color=\"#1ff0000ff\"/>"));
    std::vector<std::string> names;
    for (const NamedColour& c : colours->namedColours())
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string> {"red", "copy", "grad", "fromgrad", "defined_later", "upper", "long"}));
    SkinColour c;
    // The digits are read as transparency, red, green, blue: 80 ff 00 00 gives 128, 255, 0, 0.
    ASSERT_TRUE(colours->resolveColor("#80ff0000", c));
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.blue, 0);
    EXPECT_EQ(c.transp, 128);
    ASSERT_TRUE(colours->resolveColor("copy", c));
    EXPECT_EQ(c.transp, 128);
    ASSERT_TRUE(colours->resolveColor("fromgrad", c));  // the start colour, not the end
    EXPECT_EQ(c.red, 255);
    ASSERT_TRUE(colours->resolveColor("upper", c));
    EXPECT_EQ(c.green, 2);
    // More than eight digits: only 32 bits count, every component stays a byte.
    ASSERT_TRUE(colours->resolveColor("long", c));
    EXPECT_EQ(c.transp, 0xFF);
    EXPECT_EQ(c.blue, 0xFF);
    // Colour names are case-sensitive, unlike the attribute names above. A null name is refused
    // rather than dereferenced.
    EXPECT_FALSE(colours->resolveColor("Red", c));
    EXPECT_FALSE(colours->resolveColor(nullptr, c));
}

TEST_F(SkinTest, SlotsAreGivenPerColorsElementAndPerDocument)
{
    // The colors element inside "other" must be ignored: only those directly below the document
    // element count, so "nested" is absent from the expected list.
    root.write("/base.esml", "<eskin><colors><color name=\"a\" color=\"#1\"/>"
                             "<color name=\"b\" color=\"#1\" end=\"#2\" size=\"2\"/></colors>"
                             "<other><colors><color name=\"nested\" color=\"#1\"/></colors></other>"
                             "<colors><color name=\"c\" color=\"#1\"/></colors></eskin>");
    root.write("/user.esml", skin("<color name=\"black\" color=\"#00000000\"/>"
                                  "<color name=\"grey\" color=\"#00000000\" end=\"#00ffffff\" size=\"8\"/>"
                                  "<color name=\"a2\" color=\"a\"/>"));
    Skin s;
    ASSERT_EQ(s.load("/base.esml"), 0);
    // Loading a second document keeps the first, and its names can be used across documents: a2
    // takes its colour from the base's a.
    ASSERT_EQ(s.load("/user.esml"), 0);
    s.parseColors();
    std::vector<std::pair<std::string, int>> got;
    for (const NamedColour& c : s.namedColours())
        got.emplace_back(c.name, c.firstSlot);
    // a and the pair b first (0, then 2-3), c in the second element (1);
    // the user's colours after the base's, never replacing them.
    const std::vector<std::pair<std::string, int>> expected = {
        {"a", 0}, {"b", 2}, {"c", 1}, {"black", 4}, {"grey", 8}, {"a2", 5}};
    // In the second document black takes 4, the next free slot. That blocks 4-7 as a start for
    // grey, which goes to 8-15, and a2 then fills slot 5.
    EXPECT_EQ(got, expected);
    // A second run rebuilds the same palette rather than adding to it.
    s.parseColors();
    EXPECT_EQ(s.namedColours().size(), expected.size());
}

TEST_F(SkinTest, LoadResults)
{
    struct Case {
        const char* what;
        const char* text;  // null: no file
        int result;
        std::size_t colours;  // defined after parseColors
    };
    const Case cases[] = {
        {"skin", "<eskin><colors><color name=\"a\" color=\"#1\"/></colors></eskin>", 0, 1},
        {"other document element: failed, yet its colours count",
         "<notaskin><colors><color name=\"a\" color=\"#1\"/></colors></notaskin>", -1, 1},
        {"malformed: failed and dropped", "<eskin><colors><color name=\"a\" color=\"#1\"/></colors>", -1, 0},
        {"empty file", "", -1, 0},
        {"missing file", nullptr, -1, 0},
    };
    for (const Case& c : cases) {
        // The file of the previous case has to go, or the case without a file would read it.
        root.remove("/s.esml");
        if (c.text != nullptr)
            root.write("/s.esml", c.text);
        Skin s;
        EXPECT_EQ(s.load("/s.esml"), c.result) << c.what;
        // Run even after a failed load, since that is what tells the failures apart: a wrong
        // document element still yields its colour, malformed text yields none.
        s.parseColors();
        EXPECT_EQ(s.namedColours().size(), c.colours) << c.what;
    }
}

// ---- the import of screen construction

class SkinImportTest : public ScreenTest {};

TEST_F(SkinImportTest, WithoutSkinKeyTheFallbacksAreTriedAndLogged)
{
    makeScreen();
    // Searched as one string, so the messages must follow each other directly and in this order.
    // The first has no line break of its own, and the next message continues its line. "NotFound"
    // stands where the user's skin path would be when no key is configured.
    EXPECT_NE(constructionLog.find("2FB: skin load failed (/share/tuxbox/enigma/skins/default.esml)2FB: Loading skin: NotFound\n"
                                   "2FB: failed to load user defined skin NotFound, falling back to /share/tuxbox/enigma/skins/stone.esml\n"
                                   "2FB: failed to load skin /share/tuxbox/enigma/skins/stone.esml, falling back to /share/tuxbox/enigma/skins/nemesis_gl3d.esml\n"
                                   "2FB: couldn't load fallback skin /share/tuxbox/enigma/skins/nemesis_gl3d.esml\n"
                                   "2FB: alpha: 255\n2FB: gamma: 128\n2FB: brightness: 128\n"),
              std::string::npos)
        << constructionLog;
}

TEST_F(SkinImportTest, FileOrderDecidesWhichSkinsAreRead)
{
    // The colours are listed in the order their files are read, which also fixes their slots. A
    // file that is present but missing from that list must not have been read.
    struct Case {
        const char* what;
        std::vector<const char*> files;  // present, each defining one colour named after its file
        bool userKey;
        std::vector<std::string> colours;
        std::vector<std::string> logged;
        const char* notSkin = nullptr;  // this file's document element is not "eskin"
    };
    const Case cases[] = {
        {"user copy of the base before the system copy", {kUserBase, kSystemBase, kStone}, false,
         {kUserBase, kStone}, {"2FB: Loading skin: NotFound\n"}},
        {"system copy when there is no user copy", {kSystemBase, kStone}, false, {kSystemBase, kStone}, {}},
        {"user's skin from the host configuration", {kSystemBase, "/my/skin.esml", kStone}, true,
         {kSystemBase, "/my/skin.esml"}, {"2FB: Loading skin: /my/skin.esml\n"}},
        {"second fallback", {kNemesis}, false, {kNemesis},
         {"2FB: skin load failed (/share/tuxbox/enigma/skins/default.esml)",
          "2FB: failed to load skin /share/tuxbox/enigma/skins/stone.esml, falling back to "
          "/share/tuxbox/enigma/skins/nemesis_gl3d.esml\n"}},
        {"user's skin of another kind: failed, but its colours come before the fallback's",
         {kSystemBase, "/my/skin.esml", kStone}, true, {kSystemBase, "/my/skin.esml", kStone},
         {"2FB: failed to load user defined skin /my/skin.esml, falling back to /share/tuxbox/enigma/skins/stone.esml\n"},
         "/my/skin.esml"},
    };
    for (const Case& c : cases) {
        // A new root for each case keeps files of earlier cases out of the search. VRIX_ROOT
        // points to it during the case and is set back to the fixture's root after the loop.
        TempRoot caseRoot;
        ::setenv("VRIX_ROOT", caseRoot.path().c_str(), 1);
        for (const char* f : c.files)
            caseRoot.write(f, skin(std::string("<color name=\"") + f + "\" color=\"#00102030\"/>",
                                   c.notSkin != nullptr && std::string(c.notSkin) == f ? "other" : "eskin"));
        if (c.userKey)
            caseRoot.write("/var/tuxbox/config/enigma/config", "s:/ezap/ui/skin=/my/skin.esml\n");
        caseRoot.makeFramebuffer();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        {
            // The inner braces destroy the screen before the captured log and the colour map are
            // read.
            FrameBuffer screen(VRIX_TEST_FONT);
        }
        testing::internal::GetCapturedStdout();
        const std::string log = testing::internal::GetCapturedStderr();
        // Each file's colour takes the next slot, in the order read.
        int lines = 0;
        const auto cmap = readCmap(caseRoot, &lines);
        EXPECT_EQ(lines, 256) << c.what;
        // Runs one slot past the expected colours: that slot must still be zero, so a skin read in
        // excess would show up here.
        for (std::size_t i = 0; i <= c.colours.size(); ++i) {
            const bool given = i < c.colours.size();
            // Components are stored times 256: red 0x10 becomes 16 * 256 = 4096 and blue 0x30
            // becomes 48 * 256 = 12288.
            EXPECT_EQ(cmap[i].red, given ? 4096u : 0u) << c.what << " slot " << i << "\n" << log;
            EXPECT_EQ(cmap[i].blue, given ? 12288u : 0u) << c.what << " slot " << i;
        }
        // Only the presence of each message is checked, not their order; an empty list checks
        // nothing.
        for (const std::string& line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << c.what << ": " << line << "\n" << log;
    }
    ::setenv("VRIX_ROOT", root.path().c_str(), 1);
}

TEST_F(SkinImportTest, SkinSlotsPassTheTransferTablesAndTheDaemonsColoursStayOnTop)
{
    // Fills all 256 slots from the skin, so that slots 240 to 255 show whether the daemon's
    // entries win over it.
    std::string many;
    for (int i = 0; i < 256; ++i)
        many += "<color name=\"c" + std::to_string(i) + "\" color=\"#80ff4020\"/>";
    root.write(kSystemBase, skin(many));
    root.write("/var/tuxbox/config/enigma/config", "i:/ezap/osd/alpha=000000c8\n");
    // Set before the screen is constructed, and expected to survive the skin import. Entry n
    // appears in slot 240 + n, so 0 and 15 cover both ends of the range.
    FrameBuffer::setPaletteEntry(0, 0x00000000);
    FrameBuffer::setPaletteEntry(15, 0x11223344);
    makeScreen();
    EXPECT_NE(constructionLog.find("2FB: alpha: 200\n"), std::string::npos);
    const auto cmap = readCmap(root);
    for (int slot : {0, 100, 239}) {
        EXPECT_EQ(cmap[slot].red, 255u * 256) << slot;
        EXPECT_EQ(cmap[slot].green, 0x40u * 256) << slot;
        EXPECT_EQ(cmap[slot].blue, 0x20u * 256) << slot;
        // Skin transparency is scaled by the configured alpha, hex c8 or 200: 128 * 200 / 256 =
        // 100, stored as 25600. Red, green and blue come through unchanged.
        EXPECT_EQ(cmap[slot].transp, (128u * 200 / 256) * 256) << slot;
    }
    // An entry of all zeros is expected with red at 256, one step above zero, while its
    // transparency stays 0.
    EXPECT_EQ(cmap[240].red, 256u);
    EXPECT_EQ(cmap[240].transp, 0u);
    EXPECT_EQ(cmap[255].red, 0x11u * 256);
    // Here the last byte is the transparency and the first is red, unlike in skin colours. The
    // value 0x44 is not scaled by alpha, which would have made it 68 * 200 / 256 = 53.
    EXPECT_EQ(cmap[255].transp, 0x44u * 256);
}

}  // namespace

// Text on the stand-in screen with a real TrueType font: national tables,
// italic markers and shear, kerning, the right limit, alignment, metrics.

#include "ScreenFixture.h"

#include "display/NationalCharsets.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kColour = 7;
constexpr int kSize = 30;
constexpr int kBaseline = 100;

class TextTest : public ScreenTest {
protected:
    unsigned benchmarkSink = 0;

    void SetUp() override
    {
        ScreenTest::SetUp();
        makeScreen();
        ASSERT_TRUE(fb->available());
        setSize(kSize);
    }

    // Sets the pixel size for stringWidth and renderChar.
    void setSize(int size)
    {
        int w = 0, h = 0, d = 0;
        fb->measureString(size, "", w, h, d);
    }

    // Draws text left-aligned at (x, baseline) on a clean screen and returns
    // the region around it.
    std::vector<std::string> draw(const char* text, const char* language = "eng", int x = 20, int width = 680,
                                  const std::uint16_t* placed = nullptr)
    {
        clear();
        fb->setCharset(language);
        fb->renderString(text, x, kBaseline, width, 0, kSize, kColour, placed);
        return picture(0, kBaseline - kSize - 10, 720, 2 * kSize + 10, kColour);
    }

    // Leftmost and rightmost set column of the whole screen, -1 when empty.
    std::pair<int, int> extent()
    {
        const std::string mem = memory();
        int left = -1, right = -1;
        for (std::size_t i = 0; i < mem.size(); ++i) {
            if (static_cast<std::uint8_t>(mem[i]) != kColour)
                continue;
            const int x = static_cast<int>(i % 720);
            left = left < 0 ? x : std::min(left, x);
            right = std::max(right, x);
        }
        return {left, right};
    }

    int setPixels()
    {
        const std::string mem = memory();
        return static_cast<int>(std::count(mem.begin(), mem.end(), static_cast<char>(kColour)));
    }
};

std::string utf8Byte(unsigned cp)
{
    return std::string(1, static_cast<char>(cp));
}

// ---- national character tables

TEST(NationalTable, LanguageCodesChooseTablesByTheirFirstThreeCharacters)
{
    // Which table is chosen shows in what 0x7E and 0x40 map to.
    struct Case {
        const char* code;
        unsigned tilde, at;
    };
    const Case cases[] = {
        {"eng", 0xF7, 0x40},  {"swe", 0xFC, 0xC9},  {"fin", 0xFC, 0xC9},  {"hun", 0xFC, 0xC9},
        {"nor", 0xFC, 0xC9},  {"dan", 0xFC, 0xC9},  {"ger", 0xDF, 0xA7},  {"deu", 0xDF, 0xA7},
        {"fre", 0xE7, 0xE0},  {"fra", 0xE7, 0xE0},  {"esp", 0xE0, 0xA1},  {"esl", 0xE0, 0xA1},
        {"spa", 0xE0, 0xA1},  {"por", 0xE0, 0xA1},  {"est", 0xFC, 0x160}, {"ita", 0xEC, 0xE9},
        {"pol", 0x17A, 0x105}, {"lit", 0x12F, 0x160}, {"lav", 0x12F, 0x160}, {"cze", 0x161, 0x10D},
        {"slk", 0x161, 0x10D}, {"tur", 0xFC, 0x130}, {"hrv", 0x161, 0x10C}, {"slv", 0x161, 0x10C},
        {"rum", 0xEE, 0x162}, {"ron", 0xEE, 0x162}, {"deutsch", 0xDF, 0xA7}, {"xyz", 0xF7, 0x40},
        {"", 0xF7, 0x40},     {"de", 0xF7, 0x40},
    };
    TempRoot root;
    root.setAsProcessRoot();
    testing::internal::CaptureStderr();
    FrameBuffer screen(VRIX_TEST_FONT);
    testing::internal::GetCapturedStderr();
    for (const Case& c : cases) {
        screen.setCharset(c.code);
        EXPECT_EQ(screen.mapChar(0x7E), c.tilde) << c.code;
        EXPECT_EQ(screen.mapChar(0x40), c.at) << c.code;
    }
    // Danish and Norwegian keep their own table (AE and O-slash) where a page
    // designates no subset; their pages' subset is the Swedish one.
    screen.setCharset("dan");
    EXPECT_EQ(screen.mapChar(0x5B), 0xC6u);
    EXPECT_EQ(pageNationalTable(kUndesignatedGroup | 2, "dan"), kSubsetSwedishFinnishHungarian);
}

// ETS 300 706 table 36, typed from the standard, against what every table
// draws at every position, on rendered pixels: the byte drawn under the
// table looks exactly like its Unicode character drawn as it stands.
TEST_F(TextTest, EveryNationalPositionDrawsItsTablesCharacter)
{
    const unsigned positions[13] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
    struct Row {
        int table;
        unsigned characters[13];
    };
    const Row rows[] = {
        {kSubsetEnglish, {0xA3, 0x24, 0x40, 0x2190, 0xBD, 0x2192, 0x2191, 0x23, 0x2014, 0xBC, 0x2016, 0xBE, 0xF7}},
        {kSubsetGerman, {0x23, 0x24, 0xA7, 0xC4, 0xD6, 0xDC, 0x5E, 0x5F, 0xB0, 0xE4, 0xF6, 0xFC, 0xDF}},
        {kSubsetSwedishFinnishHungarian, {0x23, 0xA4, 0xC9, 0xC4, 0xD6, 0xC5, 0xDC, 0x5F, 0xE9, 0xE4, 0xF6, 0xE5, 0xFC}},
        {kSubsetItalian, {0xA3, 0x24, 0xE9, 0xB0, 0xE7, 0x2192, 0x2191, 0x23, 0xF9, 0xE0, 0xF2, 0xE8, 0xEC}},
        // French 0x5D is u grave, as in "Où".
        {kSubsetFrench, {0xE9, 0xEF, 0xE0, 0xEB, 0xEA, 0xF9, 0xEE, 0x23, 0xE8, 0xE2, 0xF4, 0xFB, 0xE7}},
        {kSubsetPortugueseSpanish, {0xE7, 0x24, 0xA1, 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xBF, 0xFC, 0xF1, 0xE8, 0xE0}},
        {kSubsetCzechSlovak, {0x23, 0x16F, 0x10D, 0x165, 0x17E, 0xFD, 0xED, 0x159, 0xE9, 0xE1, 0x11B, 0xFA, 0x161}},
        {kSubsetPolish, {0x23, 0x144, 0x105, 0x1B5, 0x15A, 0x141, 0x107, 0xF3, 0x119, 0x17C, 0x15B, 0x142, 0x17A}},
        {kSubsetTurkish, {0x20BA, 0x11F, 0x130, 0x15E, 0xD6, 0xC7, 0xDC, 0x11E, 0x131, 0x15F, 0xF6, 0xE7, 0xFC}},
        {kSubsetSerbianCroatianSlovenian, {0x23, 0xCB, 0x10C, 0x106, 0x17D, 0x110, 0x160, 0xEB, 0x10D, 0x107, 0x17E, 0x111, 0x161}},
        {kSubsetRumanian, {0x23, 0xA4, 0x162, 0xC2, 0x15E, 0x102, 0xCE, 0x131, 0x163, 0xE2, 0x15F, 0x103, 0xEE}},
        {kSubsetEstonian, {0x23, 0xF5, 0x160, 0xC4, 0xD6, 0x17D, 0xDC, 0xD5, 0x161, 0xE4, 0xF6, 0x17E, 0xFC}},
        // 0x5C: the letter Lithuanian writes, e with ogonek.
        {kSubsetLettishLithuanian, {0x23, 0x24, 0x160, 0x117, 0x119, 0x17D, 0x10D, 0x16B, 0x161, 0x105, 0x173, 0x17E, 0x12F}},
        {kDanishNorwegianTable, {0x23, 0xA4, 0xC9, 0xC6, 0xD8, 0xC5, 0xDC, 0x5F, 0xE9, 0xE6, 0xF8, 0xE5, 0xFC}},
    };
    ASSERT_EQ(std::size(rows), static_cast<std::size_t>(kNationalTableCount));
    for (const Row& row : rows) {
        for (int p = 0; p < 13; ++p) {
            SCOPED_TRACE("table " + std::to_string(row.table) + " position " + std::to_string(positions[p]));
            fb->setNationalTable(row.table);
            EXPECT_EQ(fb->mapChar(static_cast<int>(positions[p])), row.characters[p]);
            // "_" is the italic toggle, drawn as a space: compare with a space.
            const std::uint16_t reference[] = {static_cast<std::uint16_t>(row.characters[p] == 0x5F ? 0x20 : row.characters[p]), 0};
            clear();
            fb->setNationalTable(row.table);
            fb->renderString(utf8Byte(positions[p]).c_str(), 20, kBaseline, 680, 0, kSize, kColour);
            const auto drawn = picture(0, kBaseline - kSize - 10, 200, 2 * kSize + 10, kColour);
            clear();
            fb->renderString("x", 20, kBaseline, 680, 0, kSize, kColour, reference);
            EXPECT_EQ(drawn, picture(0, kBaseline - kSize - 10, 200, 2 * kSize + 10, kColour));
            const bool inked = std::any_of(drawn.begin(), drawn.end(),
                                           [](const std::string& r) { return r.find('#') != std::string::npos; });
            EXPECT_EQ(inked, reference[0] != 0x20);
        }
    }
}

TEST_F(TextTest, EnglishSubsetHasThePoundAndTheDollar)
{
    EXPECT_EQ(draw("$20 #1"), draw("$20 \xA3" "1", "ger"));
    EXPECT_NE(draw("$"), draw("\xA4"));
}

// ---- characters placed over the text (teletext packet X/26)

TEST_F(TextTest, PlacedCharactersAreDrawnAndMeasuredAsTheyStand)
{
    // What is placed on a byte replaces it, whatever the byte and the table.
    const std::uint16_t eacute[] = {0, 0x00C9, 0};
    EXPECT_EQ(draw("cEs", "fre", 20, 680, eacute), draw("c\xC9s", "fre"));
    EXPECT_EQ(fb->stringWidth("cEs", eacute), fb->stringWidth("c\xC9s"));
    // On a national position: no national character, and "#" stays upright.
    const std::uint16_t onNational[] = {0x00AB, 0x20AC, 0};
    EXPECT_EQ(draw("@_x", "fre", 20, 680, onNational), draw("\xAB" "E" "x", "eng", 20, 680,
                                                            std::vector<std::uint16_t>{0, 0x20AC, 0}.data()));
    // A placed "<", or a character whose low byte is one ("ļ", U+013C), is
    // a character, not an italic marker.
    const std::uint16_t marker[] = {'<', 0};
    EXPECT_NE(draw("xb", "eng", 20, 680, marker), draw("<b"));
    EXPECT_EQ(draw("xb", "eng", 20, 680, std::vector<std::uint16_t>{0x013C, 0}.data()),
              draw("xb", "eng", 20, 680, std::vector<std::uint16_t>{0x013C, 'b'}.data()));
    int w = 0, h = 0, d = 0, plainHeight = 0;
    fb->measureString(kSize, "E", w, plainHeight, d);
    fb->measureString(kSize, "E", w, h, d, eacute + 1);
    EXPECT_GT(h, plainHeight);  // the accent rises above the capital
}

// What the string operations draw, as UTF-8 text: the account of the rows
// shown is taken from it.
TEST_F(TextTest, DrawnTextIsWhatTheStringOperationsDraw)
{
    struct Case {
        const char* language;
        const char* text;
        std::vector<std::uint16_t> placed;
        const char* drawn;
    };
    const Case cases[] = {
        {"pol", "\\]`|}~", {}, "\u015A\u0141\u0119\u015B\u0142\u017A"},
        {"fre", "#@_x", {}, "\u00E9\u00E0#x"},  // "_" is a letter here, no marker
        {"ger", "a<b>d _e_", {}, "abd e"},
        // X/26: what is placed stands, even a "<", and is never mapped.
        {"pol", "A<E@", {0x0104, '<', 0, 0}, "\u0104<E\u0105"},
        {"eng", "a\x81" "b", {}, "a b"},  // the font has no glyph: a space
        {"eng", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fb->setCharset(c.language);
        EXPECT_EQ(fb->drawnText(c.text, c.placed.empty() ? nullptr : c.placed.data()), c.drawn);
    }
}

// ---- italic markers and shear

TEST_F(TextTest, MarkersSwitchItalicsAndCountAsSpaces)
{
    EXPECT_EQ(fb->stringWidth("a<b>d"), fb->stringWidth("a b d"));
    fb->setCharset("ger");  // where 0x5F is "_"
    EXPECT_EQ(fb->stringWidth("a_b_d"), fb->stringWidth("a b d"));

    // "a<b>d": the a and the d upright, the b slanted.
    const auto marked = draw("a<b>d");
    const auto upright = draw("a b d");
    EXPECT_NE(marked, upright);
    const int bStart = 20 + fb->stringWidth("a ");
    const int dStart = 20 + fb->stringWidth("a b ");
    for (std::size_t r = 0; r < marked.size(); ++r) {
        EXPECT_EQ(marked[r].substr(0, bStart), upright[r].substr(0, bStart)) << r;
        EXPECT_EQ(marked[r].substr(dStart + 2), upright[r].substr(dStart + 2)) << r;
    }
    // Italics end with the string: the next string starts upright.
    const auto after = draw("b");
    fb->renderString("<", 300, kBaseline, 100, 0, kSize, kColour);
    clear();
    fb->renderString("b", 20, kBaseline, 680, 0, kSize, kColour);
    EXPECT_EQ(picture(0, kBaseline - kSize - 10, 720, 2 * kSize + 10, kColour), after);
}

TEST_F(TextTest, MarkersActOnlyWhereTheMappedCharacterIsTheMarker)
{
    // French and English: 0x5F is "#", upright text follows.
    EXPECT_EQ(draw("_b", "fre"), draw("#b", "ger"));
    EXPECT_EQ(draw("_b", "eng"), draw("#b", "ger"));
    // German: 0x5F is "_", which toggles italics and draws a space.
    EXPECT_EQ(draw("_b", "ger"), draw("<b", "ger"));
    EXPECT_NE(draw("_b", "ger"), draw(" b", "ger"));
    // Czech 0x5F is r with caron: a letter, and the row stays upright.
    const std::uint16_t rCaron[] = {0x0159, 0, 0};
    EXPECT_EQ(draw("_b", "cze"), draw("xb", "cze", 20, 680, rCaron));
    // A letter whose low byte is a marker's: Turkish s with cedilla (U+015F,
    // at 0x7B) is drawn, and what follows stays upright.
    const std::uint16_t sCedilla[] = {'a', 0x015F, 'b', 0};
    EXPECT_EQ(draw("a{b", "tur"), draw("xxx", "tur", 20, 680, sCedilla));
    EXPECT_NE(draw("a{b", "tur"), draw("a b", "tur"));
}

// Row displacements of a slanted glyph, for glyphs of height 10 and 20: the
// single-precision shear of 0.2 pixel per row.
TEST_F(TextTest, ItalicShearDisplacesRowsBySinglePrecisionSteps)
{
    struct Case {
        int height;
        std::vector<int> shifts;
    };
    const Case cases[] = {
        {10, {2, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {20, {4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A size at which the capital I (a plain bar) is exactly that tall.
        int size = 0;
        for (int s = 5; s < 60 && size == 0; ++s) {
            int w = 0, h = 0, d = 0;
            fb->measureString(s, "I", w, h, d);
            if (h == c.height)
                size = s;
        }
        ASSERT_NE(size, 0) << c.height;
        auto leftColumns = [&](const char* text) {
            clear();
            fb->renderString(text, 100, kBaseline, 600, 0, size, kColour);
            const auto rows = picture(0, 0, 720, 200, kColour);
            std::vector<int> left;
            for (const std::string& row : rows) {
                const auto at = row.find('#');
                if (at != std::string::npos)
                    left.push_back(static_cast<int>(at));
            }
            return left;
        };
        const auto upright = leftColumns(" I");
        const auto slanted = leftColumns("<I");
        ASSERT_EQ(upright.size(), static_cast<std::size_t>(c.height));
        ASSERT_EQ(slanted.size(), upright.size());
        std::vector<int> shifts;
        for (std::size_t r = 0; r < upright.size(); ++r)
            shifts.push_back(slanted[r] - upright[r]);
        EXPECT_EQ(shifts, c.shifts) << "height " << c.height;
    }
}

// ---- kerning

TEST_F(TextTest, KernedPairIsDrawnCloserThanItsLetters)
{
    int w = 0, h = 0, d = 0;
    fb->measureString(kSize, "AV", w, h, d);
    const int pair = w;
    fb->measureString(kSize, "A", w, h, d);
    const int a = w;
    fb->measureString(kSize, "V", w, h, d);
    const int v = w;
    EXPECT_LT(pair, a + v);

    // On screen the V of "AV" starts left of where it would without kerning.
    draw("AV");
    const int kernedRight = extent().second;
    clear();
    fb->renderString("A", 20, kBaseline, 680, 0, kSize, kColour);
    fb->renderString("V", 20 + a, kBaseline, 680, 0, kSize, kColour);
    EXPECT_LT(kernedRight, extent().second);
}

TEST_F(TextTest, KerningFollowsTheSizeBeingDrawn)
{
    // Measured at a small size first, drawn big: the big size's kerning.
    int w = 0, h = 0, d = 0;
    fb->measureString(60, "AV", w, h, d);
    const int big = w;
    fb->measureString(12, "AV", w, h, d);
    EXPECT_EQ(fb->stringWidth("AV"), w);
    fb->measureString(60, "AV", w, h, d);
    EXPECT_EQ(w, big);
}

// ---- right limit and alignment

TEST_F(TextTest, GlyphThatWouldReachTheLimitEndsTheString)
{
    int w = 0, h = 0, d = 0;
    fb->measureString(kSize, "H", w, h, d);
    const int adv = w;
    struct Case {
        int width;
        int glyphs;
    };
    // x + xadvance >= limit is not drawn, so a box of exactly 3 advances
    // holds 2 glyphs and one pixel more holds 3.
    const Case cases[] = {{3 * adv, 2}, {3 * adv + 1, 3}, {4 * adv, 3}, {4 * adv + 1, 4}, {adv, 0}};
    draw("H");
    const int one = setPixels();
    for (const Case& c : cases) {
        draw("HHHHHH", "eng", 20, c.width);
        EXPECT_EQ(setPixels(), c.glyphs * one) << c.width;
    }
}

TEST_F(TextTest, AlignmentsPlaceTheTextInItsBox)
{
    const char* text = "Centre";
    const int w = fb->stringWidth(text);
    auto leftEdge = [&](int x, int width, int alignment) {
        clear();
        fb->renderString(text, x, kBaseline, width, alignment, kSize, kColour);
        return extent().first;
    };
    const int bearing = leftEdge(10, 600, 0) - 10;
    EXPECT_EQ(leftEdge(10, 300, 1), 10 + (300 - w) / 2 + bearing);
    EXPECT_EQ(leftEdge(10, 300, 2), 10 + 300 - w + bearing);
    EXPECT_EQ(leftEdge(10, 300, 7), 10 + bearing);
    // Wider than the box: starts at the box's left edge and is cut.
    const int narrow = w / 2;
    EXPECT_EQ(leftEdge(50, narrow, 2), 50 + bearing);
    EXPECT_LT(extent().second, 50 + narrow);
    EXPECT_EQ(leftEdge(50, narrow, 1), 50 + bearing);
}

// ---- metrics and missing glyphs

TEST_F(TextTest, MeasuringTakesTheTallestHeightAndTheDeepestDescent)
{
    int w = 0, hH = 0, dH = 0, hy = 0, dy = 0, both = 0, bothD = 0;
    EXPECT_GT(fb->glyphMetrics('H', hH, dH), 0);
    EXPECT_GT(fb->glyphMetrics('y', hy, dy), 0);
    EXPECT_EQ(dH, 0);
    EXPECT_GT(dy, 0);
    fb->measureString(kSize, "Hy", w, both, bothD);
    EXPECT_EQ(both, std::max(hH, hy));
    EXPECT_EQ(bothD, dy);
    EXPECT_EQ(w, fb->stringWidth("Hy"));
    int h = -5, d = -5;
    EXPECT_EQ(fb->glyphMetrics(0x81, h, d), 0);  // no glyph: outputs unchanged
    EXPECT_EQ(h, -5);
    EXPECT_EQ(d, -5);
}

TEST_F(TextTest, CharacterMissingFromTheFontIsASpace)
{
    EXPECT_EQ(fb->stringWidth("a\x81" "b"), fb->stringWidth("a b"));
    EXPECT_EQ(draw("a\x81" "b"), draw("a b"));
    // Latin-1 bytes are drawn as their characters.
    EXPECT_NE(draw("\xE9"), draw(" "));
}

// ---- glyph cache

TEST_F(TextTest, GlyphsAreRenderedOncePerSizeAndThenComeFromTheCache)
{
    // Dirty the heap first: a cache whose byte count started from leftover
    // memory would flush itself at every lookup.
    for (int i = 0; i < 100; ++i) {
        std::vector<std::uint8_t> junk(4096 + i, 0xA5);
        benchmarkSink += junk[i];
    }
    const char* row = "Ich habe ihn gestern am Bahnhof gesehen.";
    draw(row);
    const auto first = fb->glyphCacheStats();
    for (int outline = 0; outline < 9; ++outline)
        fb->renderString(row, 20 + outline % 3, kBaseline + outline / 3, 680, 0, kSize, kColour);
    int w = 0, h = 0, d = 0;
    fb->measureString(kSize, row, w, h, d);
    const auto again = fb->glyphCacheStats();
    EXPECT_GT(again.lookups, first.lookups + 9 * 20);
    EXPECT_EQ(again.renders, first.renders);
    // A new size renders each glyph once more.
    fb->measureString(kSize + 1, "Ich", w, h, d);
    EXPECT_EQ(fb->glyphCacheStats().renders, again.renders + 3);
}

// ---- condensed text

TEST_F(TextTest, CondensedGlyphsKeepTheirHeightAndAreCachedApart)
{
    // The same word upright and at 70 % width: as high, on the same lines,
    // narrower; each width rendered once and then taken from the cache.
    const char* word = "Nonsense";
    const auto linesAndColumns = [&](TextSize size) {
        clear();
        fb->renderString(word, 20, kBaseline, 680, 0, size, kColour);
        int top = 576, bottom = -1;
        const std::string mem = memory();
        for (std::size_t i = 0; i < mem.size(); ++i)
            if (static_cast<std::uint8_t>(mem[i]) == kColour) {
                top = std::min(top, static_cast<int>(i / 720));
                bottom = std::max(bottom, static_cast<int>(i / 720));
            }
        const auto [left, right] = extent();
        return std::array<int, 3>{top, bottom, right - left + 1};
    };
    const auto upright = linesAndColumns(kSize);
    const auto before = fb->glyphCacheStats();
    const auto condensed = linesAndColumns(TextSize(kSize, kSize * 7 / 10));
    const auto rendered = fb->glyphCacheStats().renders - before.renders;
    EXPECT_EQ(condensed[0], upright[0]);
    EXPECT_EQ(condensed[1], upright[1]);
    EXPECT_NEAR(condensed[2], upright[2] * 7 / 10, 3);
    EXPECT_EQ(rendered, 5u);  // N, o, n, s, e at the new width
    EXPECT_EQ(fb->measureWidth(TextSize(kSize, kSize * 7 / 10), word) < fb->measureWidth(kSize, word), true);
    linesAndColumns(kSize);
    linesAndColumns(TextSize(kSize, kSize * 7 / 10));
    EXPECT_EQ(fb->glyphCacheStats().renders - before.renders, 5u);

    // The size at which a text fits its room, as trying every one finds it:
    // upright, condensed down to 65 % width, or smaller and condensed.
    const int width = fb->measureWidth(kSize, word);
    const auto narrowest = [](int height) { return (height * 65 + 99) / 100; };
    for (const int room : {width, width - 1, width * 3 / 4, width / 2, 5}) {
        SCOPED_TRACE(room);
        int height = kSize;
        while (height > 1 && fb->measureWidth(TextSize(height, narrowest(height)), word) > room)
            --height;
        int glyphs = height;
        while (glyphs > narrowest(height) && fb->measureWidth(TextSize(height, glyphs), word) > room)
            --glyphs;
        int fitted = 0;
        const TextSize size = fb->fitString(word, kSize, room, 65, fitted);
        EXPECT_EQ(size.height, height);
        EXPECT_EQ(size.width, glyphs);
        EXPECT_EQ(fitted, fb->measureWidth(size, word));
        // Asked again, the answer is remembered: nothing is measured.
        const auto asked = fb->glyphCacheStats().lookups;
        EXPECT_EQ(fb->fitString(word, kSize, room, 65, fitted).width, glyphs);
        EXPECT_EQ(fb->glyphCacheStats().lookups, asked);
    }
}

// ---- clipping

// Glyphs past every edge of a one-line back buffer (under AddressSanitizer
// any stray write is caught): the part on the target is drawn, nothing else.
TEST_F(TextTest, GlyphsPastTheEdgesAreClippedNotSkipped)
{
    ASSERT_EQ(fb->allocBackBuffer(8, 0), 1);
    fb->selectBackBuffer(1);
    fb->renderString("WWW", -15, 4, 100, 0, 60, kColour);   // left, top and bottom
    fb->renderString("WWW", 690, 4, 100, 0, 60, kColour);   // right edge
    fb->renderString("<gjy>", 300, -20, 400, 0, 60, kColour);  // wholly above
    fb->renderString("gjy", 300, 80, 400, 0, 60, kColour);     // wholly below
    std::uint8_t v = 0;
    int left = 0, right = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 720; ++x) {
            fb->ReadPixel(x, y, &v);
            if (v == kColour) {
                left += x < 100;
                right += x >= 600;
            }
        }
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    fb->selectBackBuffer(0);
    fb->freeBackBuffer();
}

TEST_F(TextTest, ExtremeCoordinatesNeitherOverflowNorDraw)
{
    // Under UndefinedBehaviorSanitizer any overflow of the pen, the limit or
    // the alignment arithmetic ends the test.
    clear();
    const int big = 2147483647, small = -2147483647 - 1;
    struct Case {
        int x, y, width, alignment;
    };
    const Case cases[] = {
        {big - 5, kBaseline, 100, 0}, {big, kBaseline, big, 1},   {small, kBaseline, big, 2},
        {small, small, small, 1},     {20, big, 600, 0},           {20, small, 600, 0},
        {big - 30, kBaseline, big, 0},
    };
    for (const Case& c : cases)
        fb->renderString("WWWW", c.x, c.y, c.width, c.alignment, kSize, kColour);
    EXPECT_EQ(setPixels(), 0);
}

TEST_F(TextTest, FontSizesOutsideTheCacheAreBounded)
{
    int w = 0, h = 0, d = 0;
    testing::internal::CaptureStderr();
    fb->measureString(-5, "Ag", w, h, d);
    fb->measureString(100000, "Ag", w, h, d);
    fb->renderString("Ag", 0, 300, 720, 1, 70000, kColour);
    testing::internal::GetCapturedStderr();
    EXPECT_LE(h, 600);
}

}  // namespace

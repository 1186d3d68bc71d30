// make-stream's teletext against an independent decoder (libzvbi), and the
// transport stream structure it promises.

#include "host/receiver/StreamMaker.h"
#include "host/receiver/StreamSurvey.h"
#include "host/receiver/Utf8.h"
#include "receiver/CountryCues.h"
#include "receiver/ReceiverRun.h"
#include "receiver/ZvbiPages.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Times are in milliseconds. Each entry of lines is one line of the cue as an .srt file would hold
// it, before any wrapping.
SubtitleCue cue(std::int64_t startMs, std::int64_t endMs, std::vector<std::string> lines)
{
    SubtitleCue c;
    c.startMs = startMs;
    c.endMs = endMs;
    c.lines = std::move(lines);
    return c;
}

// Each spec goes through parseTeletextTrack, so tests write tracks as the command line does:
// "150:ger", or "888:swe:5" with a type. The two file names are only fillers, since build passes
// the cues in and takes the stream back in memory.
MakeStreamOptions pages(std::vector<std::string> specs)
{
    MakeStreamOptions options;
    options.out = "unused.ts";
    options.srt = "unused.srt";
    for (const std::string& spec : specs) {
        TeletextTrackOption track;
        // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, so they do not compile
        // in a function that returns one. After a failed parse the test goes on with the track as
        // it then is.
        EXPECT_TRUE(parseTeletextTrack(spec, track)) << spec;
        options.teletext.push_back(track);
    }
    return options;
}

// Makes the whole transport stream in memory. A failure is recorded with its error text but does
// not stop the caller, which then works on whatever bytes are in ts.
std::vector<std::uint8_t> build(const std::vector<SubtitleCue>& cues, const MakeStreamOptions& options)
{
    std::vector<std::uint8_t> ts;
    std::string error;
    EXPECT_TRUE(buildStream(cues, options, ts, error)) << error;
    return ts;
}

// Whether libzvbi completed a version of page pgno whose rows 20 and 22 read
// as expected (trimmed); empty strings expect blank rows.
bool hasVersion(const std::vector<ZvbiPage>& decoded, int pgno, const std::string& row20, const std::string& row22)
{
    for (const ZvbiPage& p : decoded) {
        // The size is tested before rows 20 and 22 are indexed, so a page with fewer than 23 rows
        // is passed over instead of being read past its end.
        if (p.pgno == pgno && p.rows.size() > 22 && trimmed(p.rows[20]) == row20 && trimmed(p.rows[22]) == row22)
            return true;
    }
    return false;
}

// Text for failure messages: a line for each decoded page version with its rows 18 to 22, which
// takes in the rows the tests compare. The number is printed in hexadecimal because 0x150 stands
// for page 150.
std::string describe(const std::vector<ZvbiPage>& decoded)
{
    std::string out;
    for (const ZvbiPage& p : decoded) {
        char head[32];
        std::snprintf(head, sizeof head, "page %x:", p.pgno);
        out += head;
        for (std::size_t r = 18; r < p.rows.size() && r <= 22; ++r)
            out += " [" + trimmed(p.rows[r]) + "]";
        out += "\n";
    }
    return out;
}

}  // namespace

// ---- national characters, as libzvbi reads them

struct NationalCase {
    const char* track;
    // The three digits of the page number read as hexadecimal, as libzvbi numbers pages: "888" is
    // 0x888.
    int pgno;
    const char* line1;
    const char* line2;
    const char* shown1;  // what the page can show of them
    const char* shown2;
};

TEST(MakeStream, ZvbiReadsTheCuesWithTheirNationalCharacters)
{
    // Letters the subset lacks come through packet X/26 (capital accents in
    // French); the en dash, which neither has, falls back to a plain one.
    const NationalCase cases[] = {
        {"150:ger", 0x150, "Grüße aus München, Straße §7", "ÄÖÜ äöü ß 20° – Tschüs",
         "Grüße aus München, Straße §7", "ÄÖÜ äöü ß 20° - Tschüs"},
        {"777:swe", 0x777, "Hälsningar från Göteborg", "Åsa, Örjan och Éva på ön: é ü Ü",
         "Hälsningar från Göteborg", "Åsa, Örjan och Éva på ön: é ü Ü"},
        {"888:fre", 0x888, "Ça va ? Où êtes-vous, Noël ?", "À côté: ï â ô û è ë î # ç",
         "Ça va ? Où êtes-vous, Noël ?", "À côté: ï â ô û è ë î # ç"},
    };
    for (const NationalCase& c : cases) {
        SCOPED_TRACE(c.track);
        // One cue from 1 s to 3 s. The decoder's list holds the page versions it completed over
        // the whole stream, so the text and the later blank page are both looked up in the same
        // list.
        const auto ts = build({cue(1000, 3000, {c.line1, c.line2})}, pages({c.track}));
        const auto decoded = decodeWithZvbi(ts, kTeletextPid);
        EXPECT_TRUE(hasVersion(decoded, c.pgno, c.shown1, c.shown2)) << describe(decoded);
        // The blank page at the end of the cue.
        EXPECT_TRUE(hasVersion(decoded, c.pgno, "", "")) << describe(decoded);
    }
}

// Every letter of every language, as libzvbi reads the page at its default
// region for the language: in the page's subset (the header's C12 to C14 in
// the language's group) or placed by packet X/26.
TEST(MakeStream, ZvbiReadsEveryLetterOfEveryLanguage)
{
    for (const CountryCue& c : countryCues()) {
        SCOPED_TRACE(c.language);
        std::vector<std::u32string> unshown;
        std::vector<std::uint8_t> ts;
        std::string error;
        ASSERT_TRUE(buildStream({cue(1000, 3000, {c.lines[0], c.lines[1]})}, pages({std::string("150:") + c.language}),
                                ts, error, &unshown))
            << error;
        EXPECT_TRUE(unshown.at(0).empty()) << encodeUtf8(unshown[0]);
        const auto asStandard = [&](const std::string& row) {
            std::u32string text = decodeUtf8(row);
            for (char32_t& ch : text)
                for (const auto& [theirs, ours] : c.zvbiDeviations)
                    if (ch == theirs)
                        ch = ours;
            return encodeUtf8(text);
        };
        bool found = false;
        const auto decoded = decodeWithZvbi(ts, kTeletextPid, c.zvbiRegion);
        for (const ZvbiPage& p : decoded)
            found = found || (p.pgno == 0x150 && p.rows.size() > 22 && asStandard(trimmed(p.rows[20])) == c.lines[0] &&
                              asStandard(trimmed(p.rows[22])) == c.lines[1]);
        EXPECT_TRUE(found) << describe(decoded);
    }
}

// Romanian S and T with comma below, which teletext has only with cedilla,
// and the Croatian D with stroke on pages of other languages: coded, never
// "?".
TEST(MakeStream, CommaBelowLettersAndDWithStrokeAreCoded)
{
    struct Case {
        const char* track;
        int region;
        const char* line;
        const char* shown;
    } cases[] = {
        {"150:rum", 24, "Ș Ț ș ț", "Ş Ţ ş ţ"},
        {"150:ger", 0, "Ș Ț ș ț Đ đ", "Ş Ţ ş ţ Ð đ"},
        {"150:hrv", 24, "Đ đ", "Ð ð"},  // libzvbi's eth for the subset's D with stroke
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        std::vector<std::u32string> unshown;
        std::vector<std::uint8_t> ts;
        std::string error;
        ASSERT_TRUE(buildStream({cue(1000, 3000, {c.line})}, pages({c.track}), ts, error, &unshown)) << error;
        EXPECT_TRUE(unshown.at(0).empty()) << encodeUtf8(unshown[0]);
        const auto decoded = decodeWithZvbi(ts, kTeletextPid, c.region);
        EXPECT_TRUE(hasVersion(decoded, 0x150, "", c.shown)) << describe(decoded);
    }
}

// libzvbi reads the euro sign's place in G2 (5/6) as the older sign of the
// ECU, U+20A0; the row's text holds the euro sign there.
std::string withEuro(std::string text)
{
    // U+20A0 takes three bytes in UTF-8, hence the 3. The euro sign put in its place does not
    // contain the sought bytes, so each pass leaves one fewer and the loop ends.
    for (std::size_t at; (at = text.find("\u20A0")) != std::string::npos;)
        text.replace(at, 3, "€");
    return text;
}

TEST(MakeStream, CharactersTheSubsetLacksArePlacedByPacketX26)
{
    // French has no capital accented letter, Swedish no French accent:
    // libzvbi, at Level 1.5, reads the rows as the cues hold them.
    struct Case {
        const char* track;
        int pgno;
        std::vector<std::string> lines;
    } cases[] = {
        {"150:fre", 0x150, {"À bientôt, Étienne !", "« Ça coûte 5 € », dit Ève."}},
        {"150:fre", 0x150, {"ÉCOLE, ÎLE, CÔTE, ÇA, ŒUVRE", "È É Ê Ë À Â Ù Û Ü Ï Î Ô Ç Œ œ Æ"}},
        {"777:swe", 0x777, {"Là-bas, Ève et Chloé vont à Noël", "Smörgåsbord « ß » Ø ø Ł ł ı"}},
        {"150:ger", 0x150, {"Überall Ärger, aber Çelik ğ ş", "Dvořák, Škoda, Łódź, Øresund ©®"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track + std::string(" ") + c.lines[0]);
        const MakeStreamOptions options = pages({c.track});
        std::vector<std::uint8_t> ts;
        std::string error;
        std::vector<std::u32string> unshown;
        ASSERT_TRUE(buildStream({cue(1000, 3000, c.lines)}, options, ts, error, &unshown)) << error;
        // Must hold before unshown[0] is read below; one page was asked for and one entry is
        // expected.
        ASSERT_EQ(unshown.size(), 1u);
        EXPECT_TRUE(unshown[0].empty()) << unshown[0].size() << " characters not shown";
        const auto decoded = decodeWithZvbi(ts, kTeletextPid);
        bool found = false;
        // hasVersion will not do here: the decoded rows need withEuro before they are compared
        // with the cue's own text.
        for (const ZvbiPage& p : decoded)
            found = found || (p.pgno == c.pgno && p.rows.size() > 22 && withEuro(trimmed(p.rows[20])) == c.lines[0] &&
                              withEuro(trimmed(p.rows[22])) == c.lines[1]);
        EXPECT_TRUE(found) << describe(decoded);
    }
}

TEST(MakeStream, CharactersNeitherSetHasAreReported)
{
    ScratchDir dir;
    // The ellipsis stands twice in the cue but is expected once in the message. On the page it
    // becomes three dots and the check mark a question mark, while the accented capitals and the
    // guillemets stay. The command still exits with 0.
    dir.write("a.srt", "1\n00:00:01,000 --> 00:00:02,000\nÀ tout… ✓ Été… «ok»\n\n");
    ReceiverRun run({"make-stream", dir.file("a.ts"), "--srt", dir.file("a.srt"), "--teletext", "150:fre"});
    ASSERT_EQ(run.wait(), 0) << run.stderrText();
    const std::string said = run.stderrText();
    EXPECT_NE(said.find("page 150 (fre) cannot show \"…\" U+2026 \"✓\" U+2713;"), std::string::npos) << said;
    const std::string ts = readWholeFile(dir.file("a.ts"));
    const auto decoded = decodeWithZvbi(std::vector<std::uint8_t>(ts.begin(), ts.end()), kTeletextPid);
    EXPECT_TRUE(hasVersion(decoded, 0x150, "", "À tout... ? Été... «ok»")) << describe(decoded);
}

TEST(MakeStream, PagesOfOneMagazineKeepTheirOwnCharacterSets)
{
    // Pages 150 and 151 share magazine 1 and one PID, and both carry the same cue, so a character
    // set taken from the wrong page would show as wrong letters.
    const auto ts = build({cue(500, 2500, {"Straße über Öl", "Blåbär på ön"})}, pages({"150:ger", "151:swe"}));
    const auto decoded = decodeWithZvbi(ts, kTeletextPid);
    // German has no å and Swedish no ß in its subset: packet X/26 of each
    // page places them, each page in its own set.
    EXPECT_TRUE(hasVersion(decoded, 0x150, "Straße über Öl", "Blåbär på ön")) << describe(decoded);
    EXPECT_TRUE(hasVersion(decoded, 0x151, "Straße über Öl", "Blåbär på ön")) << describe(decoded);
}

TEST(MakeStream, LinesAreWrappedAndOneLineSitsOnRow22)
{
    // The first row ends after "die", at 35 characters; with " nicht" it would be 41, more than
    // the 40 columns of a teletext row.
    const std::string longLine = "Dies ist eine sehr lange Zeile, die nicht in eine Reihe passt";
    const auto ts = build({cue(0, 1000, {"Nur eine Zeile"}), cue(2000, 3000, {longLine})}, pages({"150:ger"}));
    const auto decoded = decodeWithZvbi(ts, kTeletextPid);
    EXPECT_TRUE(hasVersion(decoded, 0x150, "", "Nur eine Zeile")) << describe(decoded);
    EXPECT_TRUE(hasVersion(decoded, 0x150, "Dies ist eine sehr lange Zeile, die", "nicht in eine Reihe passt"))
        << describe(decoded);
}

// ---- the transport stream

TEST(MakeStream, PesPacketsFollowEn300472)
{
    // The first cue ends at 2000 ms, just when the second begins, so no blank page is expected
    // between them.
    const auto ts = build({cue(1000, 2000, {"a", "b"}), cue(2000, 2500, {"c"})}, pages({"150:ger"}));
    ASSERT_EQ(ts.size() % 188, 0u);
    // Reassemble the PES packets of the teletext PID.
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t at = 0; at < ts.size(); at += 188) {
        const std::uint8_t* p = &ts[at];
        ASSERT_EQ(p[0], 0x47);
        // The PID is 13 bits: the low five of byte 1, then byte 2.
        if (((p[1] & 0x1F) << 8 | p[2]) != kTeletextPid)
            continue;
        // Whole 184-byte chunks: no adaptation field on teletext packets.
        ASSERT_EQ((p[3] >> 4) & 3, 1) << "packet at " << at;
        // payload_unit_start_indicator: this packet begins a new PES packet, and those without the
        // bit continue the last one. The check below keeps back() from being called on an empty
        // list.
        if (p[1] & 0x40)
            packets.emplace_back();
        ASSERT_FALSE(packets.empty());
        packets.back().insert(packets.back().end(), p + 4, p + 188);
    }
    // Two cues back to back and the blank page after the second.
    ASSERT_EQ(packets.size(), 3u);
    for (const auto& pes : packets) {
        // Bytes up to index 45 are read below, so the length is asserted first.
        ASSERT_GE(pes.size(), 46u);
        EXPECT_EQ(pes[0] << 16 | pes[1] << 8 | pes[2], 1);
        EXPECT_EQ(pes[3], 0xBD);  // private_stream_1
        // PES_packet_length counts the bytes that follow it, and six come before: the start code,
        // the stream id and the length field itself.
        EXPECT_EQ(static_cast<std::size_t>(pes[4] << 8 | pes[5]) + 6, pes.size());
        EXPECT_EQ(pes.size() % 184, 0u);
        EXPECT_EQ(pes[7] & 0x80, 0x80);  // PTS present
        // 0x24 is 36 bytes of header data after the first 9, so the payload begins at byte 45 with
        // data_identifier. The data units then start at 46.
        EXPECT_EQ(pes[8], 0x24);         // PES_header_data_length
        EXPECT_EQ(pes[45], 0x10);        // data_identifier
        // A unit is 46 bytes: its id, its length and 0x2C = 44 bytes of data. Id 0x03 is teletext
        // subtitle data and 0xFF is stuffing, which fills up the packet: 46 bytes of head and
        // three units make 184.
        for (std::size_t unit = 46; unit < pes.size(); unit += 46) {
            EXPECT_TRUE(pes[unit] == 0x03 || pes[unit] == 0xFF) << "data_unit_id " << int(pes[unit]);
            EXPECT_EQ(pes[unit + 1], 0x2C);
        }
    }
}

TEST(MakeStream, PmtNamesEveryPageAndTheClockStartsAtThePcr)
{
    ScratchDir dir;
    const auto ts = build({cue(1000, 2000, {"x"})}, pages({"150:ger", "888:swe:5"}));
    // The ofstream is a temporary, so the file is flushed and closed at the end of this statement,
    // before surveyStream opens it by name.
    std::ofstream(dir.file("s.ts"), std::ios::binary).write(reinterpret_cast<const char*>(ts.data()),
                                                             static_cast<std::streamsize>(ts.size()));
    StreamSurvey survey;
    std::string error;
    ASSERT_TRUE(surveyStream(dir.file("s.ts"), survey, error)) << error;
    ASSERT_EQ(survey.programs.size(), 1u);
    EXPECT_EQ(survey.programs[0].program_number, 1);
    // Asserted before pmtSections[1] is used below, where a missing key would give an empty
    // section.
    ASSERT_TRUE(survey.pmtSections.count(1));
    EXPECT_TRUE(survey.hasPcr);
    EXPECT_EQ(survey.firstClock, kFirstClock);
    // The blank page at 2 s, then a second of tail.
    EXPECT_NEAR(survey.durationSeconds(), 3.0, 0.15);

    const std::vector<std::uint8_t>& pmt = survey.pmtSections[1];
    // The teletext descriptor: tag 0x56, then length 10 for two entries of five bytes. An entry is
    // the language, the type and magazine in one byte, and the page's last two digits. Page 150
    // gives 2 << 3 | 1 and 0x50; page 888 with type 5 gives 5 << 3 | 0 and 0x88, since magazine 8
    // is coded as 0.
    const std::vector<std::uint8_t> descriptor = {0x56, 10, 'g', 'e', 'r', 2 << 3 | 1, 0x50, 's', 'w', 'e', 5 << 3 | 0, 0x88};
    EXPECT_NE(std::search(pmt.begin(), pmt.end(), descriptor.begin(), descriptor.end()), pmt.end());
}

// ---- the command

TEST(MakeStream, CommandWritesTheStreamOrNothing)
{
    ScratchDir dir;
    // CRLF line ends and an italic tag: neither may reach the page, which reads "Hallo Welt".
    dir.write("a.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\n<i>Hallo</i> Welt\r\n\r\n");
    {
        ReceiverRun run({"make-stream", dir.file("a.ts"), "--srt", dir.file("a.srt"), "--teletext", "150:ger"});
        ASSERT_EQ(run.wait(), 0) << run.stderrText();
        const std::string ts = readWholeFile(dir.file("a.ts"));
        const auto decoded = decodeWithZvbi(std::vector<std::uint8_t>(ts.begin(), ts.end()), kTeletextPid);
        EXPECT_TRUE(hasVersion(decoded, 0x150, "", "Hallo Welt")) << describe(decoded);
    }
    struct Bad {
        std::vector<std::string> args;
        int status;
    };
    // These times lack the milliseconds, so the file holds no cue that can be read.
    dir.write("bad.srt", "1\n00:00:01 --> 00:00:02\nkein Zeitstempel\n");
    // Status 1 is for an .srt file that is malformed or missing, 2 for a command line that is
    // wrong: a page outside the magazines, a language that is not three letters, no --srt.
    const Bad bad[] = {
        {{"make-stream", dir.file("b.ts"), "--srt", dir.file("bad.srt")}, 1},
        {{"make-stream", dir.file("b.ts"), "--srt", dir.file("missing.srt")}, 1},
        {{"make-stream", dir.file("b.ts"), "--srt", dir.file("a.srt"), "--teletext", "9FF:ger"}, 2},
        {{"make-stream", dir.file("b.ts"), "--srt", dir.file("a.srt"), "--teletext", "150:german"}, 2},
        {{"make-stream", dir.file("b.ts")}, 2},
    };
    for (const Bad& b : bad) {
        ReceiverRun run(b.args);
        EXPECT_EQ(run.wait(), b.status) << b.args.back() << "\n" << run.stderrText();
        // The cases share the name b.ts, so output left by one would also fail those after it. The
        // .tmp name is checked too, so that a failed run leaves no partial stream under either
        // name.
        EXPECT_TRUE(readWholeFile(dir.file("b.ts")).empty()) << b.args.back();
        EXPECT_TRUE(readWholeFile(dir.file("b.ts.tmp")).empty()) << b.args.back();
    }
}

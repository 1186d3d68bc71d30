// "vrix-receiver probe": the services of a multiplex made with "mux" (a
// teletext service, a DVB service, one without subtitles, one whose every
// PMT fails its CRC_32), the daemon's choice under the command line's
// settings and override files, and the broadcast recording that needs an
// override line.

#include "host/receiver/ProbeCommand.h"
#include "host/receiver/ProgramTables.h"
#include "receiver/ReceiverRun.h"
#include "support/TsWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One single-service input for the multiplex. The table keeps each service's PIDs together: the
// PMT on pmtPid, the PCR on pmtPid + 1 and the subtitle stream on pmtPid + 2, so service 10 uses
// 0x40, 0x41 and 0x42. The PIDs must stay distinct across services, because the expected texts
// name them unchanged after muxing.
struct Input {
    int sid;
    int pmtPid;
    std::vector<ElementaryStream> streams;
    bool damagePmt;
};

ElementaryStream teletextStream(int pid, const std::vector<TeletextDescriptorEntry>& entries)
{
    ElementaryStream es;
    es.elementary_PID = pid;
    es.descriptors = teletextDescriptor(entries);
    return es;
}

ElementaryStream dvbStream(int pid, const std::vector<SubtitlingDescriptorEntry>& entries)
{
    ElementaryStream es;
    es.elementary_PID = pid;
    es.descriptors = subtitlingDescriptor(entries);
    return es;
}

// One service's stream: PAT and PMT every 5 slots, a PCR on pmtPid + 1 every
// 100 ms for 2 s.
std::string serviceStream(const Input& in)
{
    ts::Writer w;
    // The section is built once and repeated, so damage done here reaches every copy and no valid
    // PMT of that service ever appears in the stream.
    Bytes pmt = makePmt(in.sid, in.pmtPid + 1, in.streams);
    // The CRC_32 is the last four bytes of a section, so flipping bits in the final byte breaks
    // the check and leaves the PIDs and descriptors as they were.
    if (in.damagePmt)
        pmt[pmt.size() - 1] ^= 0x5A;  // a CRC_32 that fails
    // Slots 0, 5, 10, 15 and 20 carry the tables, so each PMT is sent 5 times. The test of the
    // damaged service expects exactly that count of failures; changing the loop bounds or the
    // interval changes it.
    for (int slot = 0; slot <= 20; ++slot) {
        if (slot % 5 == 0) {
            w.putSection(0x0000, makePat(1, in.sid, in.pmtPid));
            w.putSection(in.pmtPid, pmt);
        }
        // The PCR counts in 90 kHz units here: 9000 is 100 ms, and slot 20 ends at 1080000, 2 s
        // after the start at 900000.
        w.putPcr(in.pmtPid + 1, 900000 + static_cast<std::uint64_t>(slot) * 9000);
    }
    return w.data();
}

// A teletext entry gives language, teletext_type, magazine and page, the page as two hexadecimal
// digits: magazine 1 with 0x50 is page 150, and 7 with 0x77 is page 777. A DVB entry gives
// language, subtitling_type, composition page and ancillary page. The tests below repeat these
// values in their expected texts, so both must change together.
const Input kInputs[] = {
    {10, 0x40, {teletextStream(0x42, {{"ger", 2, 1, 0x50}, {"ger", 5, 7, 0x77}})}, false},
    {20, 0x50, {dvbStream(0x52, {{"eng", 0x10, 2, 3}})}, false},
    {30, 0x60, {}, false},
    {40, 0x70, {teletextStream(0x72, {{"ger", 2, 1, 0x60}})}, true},
};

// The four services in one stream, through "vrix-receiver mux".
std::string multiplex(const ScratchDir& dir)
{
    // The output path comes first and the inputs follow in table order.
    std::vector<std::string> args = {"mux", dir.file("mux.ts")};
    for (const Input& in : kInputs) {
        const std::string name = "in" + std::to_string(in.sid) + ".ts";
        dir.write(name, serviceStream(in));
        args.push_back(dir.file(name));
    }
    ReceiverRun mux(args);
    // EXPECT is used because a fatal ASSERT needs a function returning void. The returned path is
    // good only while the caller's ScratchDir lives, since its destructor deletes the directory.
    EXPECT_EQ(mux.wait(), 0) << mux.stderrText();
    return dir.file("mux.ts");
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The block of one service in the account.
std::string serviceBlock(const std::string& account, int sid)
{
    // The space after the number keeps a search for service 1 from stopping at service 10, and the
    // leading newline ties the match to the start of a line. A service that is not listed gives an
    // empty block.
    const std::size_t at = account.find("\nservice " + std::to_string(sid) + " ");
    if (at == std::string::npos)
        return "";
    // Searching from at + 1 steps over this block's own heading. The last service has no following
    // heading, so its block runs to the end of the account.
    const std::size_t next = account.find("\nservice ", at + 1);
    return account.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

}  // namespace

TEST(Probe, ListsEveryServiceOfAMultiplexAndTheDaemonsChoice)
{
    ScratchDir dir;
    const std::string stream = multiplex(dir);
    ReceiverRun run({"probe", stream, "--language", "ger", "--second-language", "eng"});
    // The run covers all four services, so this status comes back even though services 10 and 20
    // each get a choice.
    EXPECT_EQ(run.wait(), kNoSubtitleStatus) << run.stderrText();  // service 30 offers none
    const std::string out = run.stdoutText();
    EXPECT_TRUE(has(out, "4 services in the PAT")) << out;

    // Each check looks only inside its service's block, so a line printed for another service
    // cannot satisfy it.
    const std::string teletext = serviceBlock(out, 10);
    EXPECT_TRUE(has(teletext, "PMT PID 0x0040, PCR PID 0x0041")) << out;
    EXPECT_TRUE(has(teletext, "teletext PID 0x0042: ger, page 150, subtitles (teletext_type 2)")) << out;
    EXPECT_TRUE(has(teletext, "teletext PID 0x0042: ger, page 777, subtitles for the hearing impaired")) << out;
    EXPECT_TRUE(has(teletext, "chosen: teletext page 150 on PID 0x0042, language ger")) << out;
    EXPECT_TRUE(has(teletext, "matches Language ger")) << out;

    const std::string dvb = serviceBlock(out, 20);
    EXPECT_TRUE(has(dvb, "DVB subtitles PID 0x0052: eng, normal subtitles (subtitling_type 0x10), "
                         "composition page 2, ancillary page 3")) << out;
    EXPECT_TRUE(has(dvb, "chosen: DVB subtitles on PID 0x0052, language eng")) << out;
    // Service 20 has only an English entry, so the first language fails and the second one
    // decides. The account must name both steps.
    EXPECT_TRUE(has(dvb, "matches SecondLanguage eng (none matched Language ger)")) << out;

    const std::string none = serviceBlock(out, 30);
    EXPECT_TRUE(has(none, "no subtitle streams")) << out;
    EXPECT_TRUE(has(none, "chosen: nothing")) << out;
    EXPECT_TRUE(has(none, "because the PMT lists no teletext and no DVB subtitle stream")) << out;

    const std::string damaged = serviceBlock(out, 40);
    // The PMT PID comes from the PAT and is known without a valid PMT. The line ends there with no
    // PCR PID, which only the PMT could supply.
    EXPECT_TRUE(has(damaged, "PMT PID 0x0070\n  PMT ignored: 5 PMT sections failed the CRC_32 check")) << out;
    // An empty block would pass this check too; the one before it proves that the block was found.
    EXPECT_FALSE(has(damaged, "teletext PID")) << out;

    // The same as JSON.
    ReceiverRun json({"probe", stream, "--language", "ger", "--json"});
    EXPECT_EQ(json.wait(), kNoSubtitleStatus) << json.stderrText();
    const std::string j = json.stdoutText();
    // JSON gives PIDs and types in decimal where the text account uses hexadecimal: 0x40 is 64,
    // 0x42 is 66, 0x52 is 82, 0x70 is 112 and type 0x10 is 16.
    EXPECT_TRUE(has(j, "{\"service_id\": 10, \"pmt_pid\": 64, \"pmt_valid\": true")) << j;
    EXPECT_TRUE(has(j, "\"chosen\": {\"kind\": \"teletext\", \"pid\": 66, \"page\": \"150\", \"language\": \"ger\"}")) << j;
    EXPECT_TRUE(has(j, "{\"service_id\": 40, \"pmt_pid\": 112, \"pmt_valid\": false, \"pmt_crc_failures\": 5}")) << j;
    EXPECT_TRUE(has(j, "{\"kind\": \"dvb\", \"pid\": 82, \"language\": \"eng\", \"type\": 16, \"composition_page\": 2"))
        << j;

    // play of the service without subtitles says so, as probe does.
    ReceiverRun play({"play", stream, "--service", "30", "--seconds", "0.5", "--lead", "0.5"});
    EXPECT_EQ(play.wait(), kNoSubtitleStatus) << play.stderrText();
    EXPECT_TRUE(has(play.stderrText(), "vrix-receiver: no subtitles: the daemon chose no subtitle stream")) << play.stderrText();
    EXPECT_TRUE(has(play.stderrText(), "because the PMT lists no teletext and no DVB subtitle stream")) << play.stderrText();
}

// The choice follows the settings: each case one service and its verdict.
TEST(Probe, ChoiceFollowsTheSettingsAndOverrideFiles)
{
    ScratchDir dir;
    const std::string stream = multiplex(dir);
    dir.write("hoh.conf", "SubtileType 5\n");
    dir.write("dvbfirst.conf", "Language eng\nUseDVBFirst 1\n");
    // The line holds service id and PID in hexadecimal, then page and language: a is service 10
    // and 42 is PID 0x0042. Page 155 is not broadcast, so a choice of 155 can only come from this
    // file.
    dir.write("channels", "a 42 155 eng\n");
    // args follow "probe" and the stream path, and every string in said must occur in standard
    // output. The name only labels failures.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;
    };
    // Each case names one service, so the status speaks for that service alone and can be 0
    // although service 30 has no subtitles. Cases without --language or a Language setting run
    // with Language eng, which is why the German entries of service 10 do not match in the first
    // and third.
    const Case cases[] = {
        {"English finds no German page and says what would",
         {"--service", "10"},
         kNoSubtitleStatus,
         {"chosen: nothing", "because teletext entry \"ger\" page 150 on PID 0x0042: language ger is not Language eng",
          "because --language ger would choose the ger entry", "because there is no Vrix.channels file"}},
        {"hard of hearing page for SubtileType 5",
         {"--service", "10", "--language", "ger", "--conf", dir.file("hoh.conf")},
         0,
         {"chosen: teletext page 777 on PID 0x0042, language ger", "SubtileType 5"}},
        {"the channels file as fallback",
         {"--service", "10", "--channels", dir.file("channels")},
         0,
         {"chosen: teletext page 155 on PID 0x0042, language eng", "the Vrix.channels line \"a 42 155 eng\"",
          "UseExternalChannels 1: the file is the fallback, and no broadcast entry matched"}},
        {"--page overrides the broadcast page",
         {"--service", "10", "--language", "ger", "--page", "199"},
         0,
         {"chosen: teletext page 199 on PID 0x0042, language ger", "the Vrix.channels line \"a 42 199 ger\"",
          "UseExternalChannels 2: the file overrides the broadcast data", "written for --page 199"}},
        {"DVB first",
         {"--service", "20", "--conf", dir.file("dvbfirst.conf")},
         0,
         {"chosen: DVB subtitles on PID 0x0052", "UseDVBFirst 1: DVB subtitles are looked for first"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"probe", stream};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ReceiverRun run(args);
        EXPECT_EQ(run.wait(), c.status) << c.name << "\n" << run.stdoutText() << run.stderrText();
        for (const std::string& said : c.said)
            EXPECT_TRUE(has(run.stdoutText(), said)) << c.name << ": " << said << "\n" << run.stdoutText();
    }
    // A service missing from the PAT is an error with status 1, reported on standard error along
    // with the services that do exist.
    ReceiverRun unknown({"probe", stream, "--service", "99"});
    EXPECT_EQ(unknown.wait(), 1);
    EXPECT_TRUE(has(unknown.stderrText(), "no service 99 in the PAT; its services: 10, 20, 30, 40"))
        << unknown.stderrText();
}

TEST(Probe, BroadcastRecordingNeedsItsPage)
{
    const std::string sample = samplePath("dk-teletext-395.ts");
    // GTEST_SKIP leaves the test at once, so a machine without the recording reports a skip and
    // not a failure.
    if (!fs::exists(sample))
        GTEST_SKIP() << "no " << sample << " (the shared samples folder is absent)";
    ReceiverRun plain({"probe", sample});
    EXPECT_EQ(plain.wait(), kNoSubtitleStatus);
    // The recording announces only an initial page, type 1, which is not taken as subtitles. The
    // plain run therefore chooses nothing and points to --page.
    EXPECT_TRUE(has(plain.stdoutText(), "teletext PID 0x0100: dan, page 100, initial page (teletext_type 1)"))
        << plain.stdoutText();
    EXPECT_TRUE(has(plain.stdoutText(), "give it with --page PAGE")) << plain.stdoutText();

    ReceiverRun chosen({"probe", sample, "--language", "dan", "--page", "395"});
    EXPECT_EQ(chosen.wait(), 0) << chosen.stderrText();
    const std::string out = chosen.stdoutText();
    EXPECT_TRUE(has(out, "chosen: teletext page 395 on PID 0x0100, language dan")) << out;
    // --page works through a generated channels line: service 1, PID 0x0100 written as 100, page
    // 395 and the language from --language.
    EXPECT_TRUE(has(out, "because the Vrix.channels line \"1 100 395 dan\" names page 395")) << out;
    EXPECT_TRUE(has(out, "UseExternalChannels 2: the file overrides the broadcast data")) << out;
    EXPECT_TRUE(has(out, "the line was written for --page 395")) << out;
}

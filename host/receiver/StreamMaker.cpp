/*
 * Builds a transport stream from the cues of an SRT file and writes it to disk. The parsed options
 * go to runMakeStream, which reads the cues, calls buildStream and then writeStreamFile.
 * buildStream first collects teletext, DVB subtitle and video PES packets in one list, with times
 * relative to stream time 0, and sorts it by time. It then walks through fixed time slots, giving
 * the multiplexer a PCR, the tables when due, and the packets whose time is near. That walk stops
 * at the first packet not yet due, so the list must be sorted before it begins.
 */
#include "host/receiver/StreamMaker.h"

#include "host/receiver/Console.h"
#include "host/receiver/DvbSubtitleEncoder.h"
#include "host/receiver/HostRoot.h"
#include "host/receiver/NationalCharset.h"
#include "host/receiver/ProgramTables.h"
#include "host/receiver/PlayOptions.h"
#include "host/receiver/SrtFile.h"
#include "host/receiver/TsMultiplexer.h"
#include "host/receiver/Utf8.h"
#include "host/receiver/VideoTrackEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

const char kMakeStreamUsage[] =
    "usage: vrix-receiver make-stream OUT.ts --srt FILE.srt [--teletext PAGE:LANG[:TYPE]]...\n"
    "           [--dvb LANG]... [--sid N] [--video] [--adaptation N|cycle] [--service-pages N]\n";

const char kMakeStreamHelp[] =
    "usage: vrix-receiver make-stream OUT.ts --srt FILE.srt [options]\n"
    "Makes a transport stream that carries the cues of an SRT file as teletext subtitle pages\n"
    "and as DVB subtitles, with PAT, PMT and a PCR; stream time 0 is its first PCR.\n"
    "\n"
    "  --srt FILE.srt              the cues (UTF-8; markup is removed)\n"
    "  --teletext PAGE:LANG[:TYPE] a teletext page (e.g. 150:ger; TYPE 2 subtitles, 5 hard of hearing;\n"
    "                              repeatable; default without --dvb: 888:eng)\n"
    "  --dvb LANG                  a DVB subtitle stream in that language (repeatable)\n"
    "  --sid N                     the program_number (default 1)\n"
    "  --video                     an MPEG-2 video track too: a moving test picture, 720 x 576\n"
    "  --adaptation N|cycle        an adaptation field of N bytes (0 to 182) on every teletext packet,\n"
    "                              or of 0, 1, ... 182 bytes in turn; from 7 bytes on it carries a PCR\n"
    "  --service-pages N           N ordinary pages (1 to 799) beside the subtitle pages, sent round\n"
    "                              as a whole teletext service is: a PES packet of 31 packets a frame\n"
    "  -h, --help                  this help\n"
    "\n"
    "Example:\n"
    "  vrix-receiver make-stream test.ts --srt cues.srt --teletext 150:ger --dvb ger\n";

namespace {

constexpr TimeStamp kSlot = 9000;            // 100 ms between PCRs
constexpr TimeStamp kArrivalLead = 27000;    // packets arrive 200 to 300 ms before their PTS
constexpr TimeStamp kTablesEvery = 45000;    // PAT and PMT every 500 ms
// With the pages of a whole service, a PCR every frame, so that each
// frame's PES packet arrives spread over its frame, as a multiplex sends it.
constexpr TimeStamp kServiceSlot = 3600;
constexpr TimeStamp kTail = 90000;           // the stream runs on 1 s after the last event
constexpr std::uint8_t kDataIdentifier = 0x10;  // EBU data, EN 300 472 4.3

// "cycle", or a length of 0 to 182.
bool parseAdaptation(const std::string& text, int& length)
{
    if (text == "cycle") {
        length = kAdaptationCycle;
        return true;
    }
    // The checks come before std::stoi, which throws on an empty text; three digits cannot
    // overflow an int.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    length = std::stoi(text);
    return length <= 182;
}

// Capitals fail, so callers put the text through lowerCase first.
bool isLanguageCode(const std::string& text)
{
    return text.size() == 3
           && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 turns a capital letter into its small one: "A" (0x41) becomes "a" (0x61).
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr TimeStamp kFrame = 3600;          // 40 ms
// Header and data_identifier take 45 + 1 = 46 bytes, as much as one data unit, so 31 units make 32
// * 46 = 1472 = 8 * 184 bytes.
constexpr std::size_t kServiceUnitsPerFrame = 31;  // with the PES header, 8 chunks of 184 bytes

// One PES packet waiting for its slot. The PTS inside bytes has kFirstClock added; the pts here
// has not, and serves only for sorting and sending.
struct ScheduledPes {
    TimeStamp pts = 0;  // relative to stream time 0
    int pid = 0;
    std::vector<std::uint8_t> bytes;
};

// The moments at which the teletext pages change: each cue at its start, and
// a blank page at its end unless the next cue starts by then.
struct PageChange {
    std::int64_t ms = 0;
    const SubtitleCue* cue = nullptr;  // nullptr: blank page
};

// Expects cues sorted by start. Cues at 1000 to 3000 and 3000 to 4000 ms give three changes: the
// first cue at 1000, the second at 3000, blank at 4000. When cues overlap, the later one replaces
// the earlier. The result points into cues, which must outlive it.
std::vector<PageChange> pageChanges(const std::vector<SubtitleCue>& cues)
{
    std::vector<PageChange> changes;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        changes.push_back({cues[i].startMs, &cues[i]});
        const bool nextFollows = i + 1 < cues.size() && cues[i + 1].startMs <= cues[i].endMs;
        if (!nextFollows)
            changes.push_back({cues[i].endMs, nullptr});
    }
    return changes;
}

// The first count pages of magazines 1 to 8 (00 to 99 in each) that are
// not subtitle pages, one showing each, going round until the stream ends
// at endPts: a PES packet a frame.
void scheduleServicePages(const MakeStreamOptions& options, TimeStamp endPts, std::vector<ScheduledPes>& scheduled)
{
    std::vector<DataUnit> cycle;
    int pages = 0;
    // Stops early when the decimal page numbers run out, so fewer pages than asked for are
    // possible.
    for (int m = 1; m <= 8 && pages < options.servicePages; ++m) {
        for (int n = 0; n < 100 && pages < options.servicePages; ++n) {
            // Page numbers are kept as two hex digits that read as decimal: n = 42 gives 0x42.
            const TeletextPageAddress address{m, (n / 10) << 4 | (n % 10)};
            const bool subtitle = std::any_of(options.teletext.begin(), options.teletext.end(),
                                              [&](const TeletextTrackOption& t) { return t.address.page() == address.page(); });
            if (subtitle)
                continue;
            const std::vector<DataUnit> units = servicePageUnits(address);
            cycle.insert(cycle.end(), units.begin(), units.end());
            ++pages;
        }
    }
    std::size_t at = 0;
    // at runs on from frame to frame, so a page may begin in one PES packet and end in the next,
    // and a short cycle may repeat within one packet. The cycle must not be empty, since it is
    // indexed and its size is the divisor; the caller therefore comes here only when pages were
    // asked for.
    for (TimeStamp pts = 0; pts <= endPts; pts += kFrame) {
        std::vector<DataUnit> units;
        for (std::size_t k = 0; k < kServiceUnitsPerFrame; ++k, at = (at + 1) % cycle.size())
            units.push_back(cycle[at]);
        scheduled.push_back({pts, kTeletextPid, teletextPes(kFirstClock + pts, units)});
    }
}

}  // namespace

// ---- teletext PES (EN 300 472 4.2, 4.3)

std::vector<std::uint8_t> teletextPes(TimeStamp pts, std::vector<DataUnit> units)
{
    // The lines a VBI inserter would put the packets on: 7 to 22 of the first
    // field, then of the second (field_parity and line_offset, EN 300 472 4.4).
    for (std::size_t k = 0; k < units.size(); ++k) {
        const int field_parity = (k / 16) % 2 == 0 ? 1 : 0;
        const int line_offset = 7 + static_cast<int>(k % 16);
        units[k][2] = static_cast<std::uint8_t>(0xC0 | field_parity << 5 | line_offset);
    }
    // The header and data_identifier count as one more unit of 46 bytes, and four of those fill
    // one packet payload of 184. Filling up to a multiple of four makes the PES packet end exactly
    // at the end of a transport packet: 5 units become 7, which is 8 * 46 = 368 = 2 * 184 bytes.
    while ((units.size() + 1) % 4 != 0)
        units.push_back(stuffingDataUnit());
    std::vector<std::uint8_t> pes = pesHeaderWithPts(0xBD, pts, 0x24);
    pes.push_back(kDataIdentifier);
    for (const DataUnit& unit : units)
        pes.insert(pes.end(), unit.begin(), unit.end());
    // The length field counts only what follows it, so the 6 bytes up to its end are left out. It
    // can be set only now, when the stuffing is in place.
    const std::size_t PES_packet_length = pes.size() - 6;
    pes[4] = static_cast<std::uint8_t>(PES_packet_length >> 8);
    pes[5] = static_cast<std::uint8_t>(PES_packet_length & 0xFF);
    return pes;
}

// ---- the command line

bool parseTeletextTrack(const std::string& text, TeletextTrackOption& track)
{
    track = TeletextTrackOption{};
    const std::size_t first = text.find(':');
    // The page must be exactly three characters, which also makes text[0] to text[2] valid to
    // read.
    if (first != 3)
        return false;
    const int m = hexDigit(text[0]), tens = hexDigit(text[1]), units = hexDigit(text[2]);
    // Page number FF is refused, as teletext keeps it for headers that carry no page.
    if (m < 1 || m > 8 || tens < 0 || units < 0 || (tens == 0xF && units == 0xF))
        return false;
    track.address.magazine = m;
    track.address.pageNumber = tens << 4 | units;
    const std::size_t second = text.find(':', first + 1);
    track.language = lowerCase(text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    if (!isLanguageCode(track.language))
        return false;
    if (second != std::string::npos) {
        const std::string type = text.substr(second + 1);
        if (type.empty() || type.size() > 2
            || !std::all_of(type.begin(), type.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        track.type = std::stoi(type);
        if (track.type < 1 || track.type > 5)
            return false;
    }
    return true;
}

// Takes arguments in any order; one that does not begin with "--" is the output file. Stops at the
// first bad argument with a message in error, and options then holds what was read so far.
bool parseMakeStreamOptions(const std::vector<std::string>& args, MakeStreamOptions& options, std::string& error)
{
    options = MakeStreamOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name.rfind("--", 0) != 0) {
            if (!options.out.empty()) {
                error = "more than one output given: " + name;
                return false;
            }
            options.out = name;
            continue;
        }
        if (name == "--video") {
            options.video = true;
            continue;
        }
        // From here on every option takes a value, so --video has to be handled above. The next
        // argument is taken as the value even if it begins with "--".
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        bool ok = true;
        if (name == "--srt") {
            options.srt = value;
        } else if (name == "--teletext") {
            TeletextTrackOption track;
            ok = parseTeletextTrack(value, track);
            // Each page may be named once, since two tracks on one page would overwrite each
            // other. A refused track is still added to the list, but the function returns false
            // just below.
            for (const TeletextTrackOption& other : options.teletext)
                ok = ok && other.address.page() != track.address.page();
            options.teletext.push_back(track);
        } else if (name == "--dvb") {
            const std::string language = lowerCase(value);
            ok = isLanguageCode(language);
            options.dvb.push_back(language);
        } else if (name == "--sid") {
            // program_number 0 is refused because in a PAT it stands for the network PID, not for
            // a programme.
            ok = parseServiceId(value, options.sid) && options.sid != 0;
        } else if (name == "--adaptation") {
            ok = parseAdaptation(value, options.adaptation);
        } else if (name == "--service-pages") {
            ok = value.size() <= 3 && !value.empty()
                 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            // std::stoi runs only on one to three digits, so it can neither throw nor overflow.
            options.servicePages = ok ? std::stoi(value) : 0;
            ok = ok && options.servicePages >= 1 && options.servicePages <= 799;
        } else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name + ": \"" + value + "\"";
            return false;
        }
    }
    if (options.out.empty() || options.srt.empty()) {
        error = options.out.empty() ? "no output file given" : "no --srt file given";
        return false;
    }
    if (options.dvb.size() > 16) {
        error = "at most 16 --dvb tracks";
        return false;
    }
    if (options.teletext.size() > 16) {
        error = "at most 16 --teletext pages";
        return false;
    }
    // With no track asked for, one teletext page is made; its page and type are the defaults of
    // TeletextTrackOption.
    if (options.teletext.empty() && options.dvb.empty()) {
        TeletextTrackOption track;
        track.language = "eng";
        options.teletext.push_back(track);
    }
    return true;
}

// ---- the stream

bool buildStream(const std::vector<SubtitleCue>& cues, const MakeStreamOptions& options,
                 std::vector<std::uint8_t>& stream, std::string& error, std::vector<std::u32string>* unshown)
{
    if (unshown != nullptr)
        unshown->assign(options.teletext.size(), std::u32string());
    std::vector<ScheduledPes> scheduled;
    std::vector<ElementaryStream> streams;

    if (!options.teletext.empty()) {
        ElementaryStream es;
        es.elementary_PID = kTeletextPid;
        std::vector<TeletextDescriptorEntry> entries;
        for (const TeletextTrackOption& t : options.teletext)
            entries.push_back({t.language, t.type, t.address.magazine, t.address.pageNumber});
        es.descriptors = teletextDescriptor(entries);
        streams.push_back(es);

        // All teletext tracks share one PID, and each change puts the units of all their pages
        // into a single PES packet, so the pages change together.
        for (const PageChange& change : pageChanges(cues)) {
            std::vector<DataUnit> units;
            for (std::size_t k = 0; k < options.teletext.size(); ++k) {
                const TeletextTrackOption& t = options.teletext[k];
                const NationalSubset& subset = nationalSubsetFor(t.language);
                // A blank page is the same page with no lines, sent to take the old text off the
                // screen.
                const std::vector<CodedText> lines =
                    change.cue ? codeSubtitleLines(change.cue->lines, subset, change.cue->colours) : std::vector<CodedText>{};
                std::u32string missing;
                for (const CodedText& line : lines)
                    missing += line.missing;
                const std::vector<DataUnit> page = subtitlePageUnits(t.address, subset, lines, &missing);
                units.insert(units.end(), page.begin(), page.end());
                if (unshown != nullptr)
                    for (char32_t c : missing)
                        if ((*unshown)[k].find(c) == std::u32string::npos)
                            (*unshown)[k] += c;
            }
            // Milliseconds to ticks of the 90 kHz clock: 1500 ms is 135000.
            const TimeStamp pts = static_cast<TimeStamp>(change.ms) * 90;
            scheduled.push_back({pts, kTeletextPid, teletextPes(kFirstClock + pts, units)});
        }
    }

    // The font is looked up only when there are DVB subtitles, which are drawn as pictures;
    // teletext sends character codes.
    const std::string font = options.dvb.empty() ? std::string() : findHostFont();
    for (std::size_t i = 0; i < options.dvb.size(); ++i) {
        DvbSubtitleTrack track;
        track.language = options.dvb[i];
        track.pid = kFirstDvbPid + static_cast<int>(i);
        track.fontPath = font;
        std::vector<TimedPes> packets;
        if (!encodeDvbSubtitles(cues, track, kFirstClock,
                                [&packets](TimedPes pes) { packets.push_back(std::move(pes)); }, error))
            return false;
        // The encoder was given kFirstClock and its times include it. Taking it off again makes
        // them comparable with the teletext times, and the mask keeps the difference within the
        // range of a time stamp.
        for (TimedPes& p : packets)
            scheduled.push_back({(p.pts - kFirstClock) & kTimeStampMask, track.pid, std::move(p.bytes)});
        ElementaryStream es;
        es.elementary_PID = track.pid;
        es.descriptors = subtitlingDescriptor(
            {{track.language, track.subtitlingType, track.compositionPageId, track.ancillaryPageId}});
        streams.push_back(es);
    }

    const auto byTime = [](const ScheduledPes& a, const ScheduledPes& b) { return a.pts < b.pts; };
    // Stable, so at equal times teletext stays ahead of DVB subtitles, and each track keeps its
    // own order.
    std::stable_sort(scheduled.begin(), scheduled.end(), byTime);
    // Taken before service pages and video are added, because both of them run up to the tail
    // after this last subtitle event. Without any event the stream still lasts for the tail.
    const TimeStamp last = scheduled.empty() ? 0 : scheduled.back().pts;
    if (options.servicePages > 0 && !options.teletext.empty()) {
        scheduleServicePages(options, last + kTail, scheduled);
        std::stable_sort(scheduled.begin(), scheduled.end(), byTime);
    }
    if (options.video) {
        // Pictures to the end of the stream.
        ElementaryStream es;
        es.stream_type = kMpeg2VideoStreamType;
        es.elementary_PID = kVideoPid;
        // Put in front so that the PMT lists the video before the subtitle streams.
        streams.insert(streams.begin(), es);
        if (!encodeVideoTrack(static_cast<double>(last + kTail) / kClockHz, kFirstClock,
                              [&scheduled](TimedPes p) {
                                  scheduled.push_back({(p.pts - kFirstClock) & kTimeStampMask, kVideoPid,
                                                       std::move(p.bytes)});
                              },
                              error))
            return false;
        std::stable_sort(scheduled.begin(), scheduled.end(), byTime);
    }
    // Whole slots only, so the divisions round down. With slots of 9000 ticks the lead is 3 slots
    // and the tables come every 5; with 3600 the lead is 27000 / 3600 = 7 and the tables come
    // every 12, which is 480 ms.
    const TimeStamp slotTicks = options.servicePages > 0 ? kServiceSlot : kSlot;
    const TimeStamp arrivalSlots = kArrivalLead / slotTicks;
    const TimeStamp tablesEvery = kTablesEvery / slotTicks;
    const TimeStamp slots = (last + kTail) / slotTicks + 1;

    const std::vector<std::uint8_t> pat = makePat(1, options.sid, kPmtPid);
    const std::vector<std::uint8_t> pmt = makePmt(options.sid, kPcrPid, streams);
    TsMultiplexer mux;
    if (options.adaptation >= 0)
        mux.setPesAdaptation(kTeletextPid, options.adaptation);
    std::size_t next = 0;
    // The PCR opens each slot, and slot 0 also sends the tables before any PES packet, so that a
    // receiver learns the PIDs first.
    for (TimeStamp slot = 0; slot <= slots; ++slot) {
        mux.pcr(kPcrPid, kFirstClock + slot * slotTicks);
        if (slot % tablesEvery == 0) {
            mux.section(0x0000, pat);
            mux.section(kPmtPid, pmt);
        }
        // Sends the packets that have come within the lead. With slots of 9000, a packet at 90000
        // belongs to slot 10 and goes out in slot 8, the first for which 10 < slot + 3, so 200 ms
        // ahead of its time. Packets of the first moments all go out in slot 0, with less lead.
        // The last slot sends whatever is left, so none is lost at the end.
        while (next < scheduled.size()) {
            const TimeStamp arrivalSlot = scheduled[next].pts / slotTicks;
            if (arrivalSlot >= slot + arrivalSlots && slot != slots)
                break;
            mux.pes(scheduled[next].pid, scheduled[next].bytes);
            ++next;
        }
    }
    stream = mux.bytes();
    return true;
}

// Returns the exit status: 0 when the file was written, 1 after an error message. Cues that are
// missing, languages without a character set and characters that cannot be shown lead only to
// warnings.
int runMakeStream(const MakeStreamOptions& options)
{
    std::string error;
    std::vector<SubtitleCue> cues;
    if (!readSrtFile(options.srt, cues, error)) {
        consoleMessage(error);
        return 1;
    }
    if (cues.empty())
        consoleMessage("warning: " + options.srt + " holds no subtitle");
    for (const TeletextTrackOption& t : options.teletext) {
        if (!knownTeletextLanguage(t.language))
            consoleMessage("warning: no national character set for \"" + t.language + "\"; using English");
    }
    std::vector<std::uint8_t> stream;
    std::vector<std::u32string> unshown;
    if (!buildStream(cues, options, stream, error, &unshown)) {
        consoleMessage(error);
        return 1;
    }
    for (std::size_t k = 0; k < unshown.size(); ++k) {
        if (unshown[k].empty())
            continue;
        char page[8];
        // The page is printed in hexadecimal because its digits are stored as hex digits, so 0x50
        // in magazine 1 appears as 150 again.
        std::snprintf(page, sizeof page, "%03X", options.teletext[k].address.page());
        std::string list;
        for (char32_t c : unshown[k]) {
            char code[16];
            std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(c));
            list += " \"" + encodeUtf8(std::u32string(1, c)) + "\"" + code;
        }
        consoleMessage("warning: page " + std::string(page) + " (" + options.teletext[k].language +
                       ") cannot show" + list + "; shown as plain letters or \"?\"");
    }
    return writeStreamFile(options.out, stream);
}

// Writes a partial file beside the target and renames it when complete, so a failed write leaves a
// file already at path as it was. Returns 0 or 1, like an exit status.
int writeStreamFile(const std::string& path, const std::vector<std::uint8_t>& stream)
{
    const std::string partial = path + ".tmp";
    {
        // Cleared so that an older error is not reported as the cause of this one.
        errno = 0;
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        // Closed before the check, because buffered bytes may fail only when they are flushed. A
        // failed open also shows up in the check, since the stream stays in its failed state.
        out.close();
        if (!out) {
            // The file named is the user's; the partial one beside it is ours.
            consoleMessage("cannot write " + path + ": " + (errno != 0 ? std::strerror(errno) : "write failed"));
            std::remove(partial.c_str());
            return 1;
        }
    }
    // Comes after the block, when the stream is closed and its bytes have been handed over.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        consoleMessage("cannot write " + path + ": " + std::strerror(errno));
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}

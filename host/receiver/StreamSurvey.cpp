/*
 * Reads a transport stream file twice and collects what can be known of it before it plays. The
 * first pass takes the programs from the PAT, the clocks from PCR and PTS, and the last PES packet
 * of each PID. The second can then follow the PMT PIDs which that PAT named, and stores their
 * sections with the position at which they arrived. StreamSurvey's methods answer from these
 * records afterwards, so surveyStream has to succeed first. Positions are packet ordinals counted
 * from 0, and the two passes share them.
 */
#include "host/receiver/StreamSurvey.h"

#include "common/ByteReader.h"
#include "host/receiver/ChoiceSettings.h"
#include "host/receiver/SectionAssembler.h"
#include "dvbsub/SubtitleDecoder.h"
#include "platform/TransportStreamFile.h"
#include "teletext/PageRing.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The PAT has this fixed PID, which makes it the one table that can be found without knowing any
// other.
constexpr int kPatPid = 0x0000;

// PTS of the PES packet that begins in this payload (payload_unit_start
// set), false when the payload does not begin a PES packet with a PTS
// (ISO/IEC 13818-1 2.4.3.6, 2.4.3.7).
bool pesStartPts(const TsPacket& packet, TimeStamp& pts)
{
    if (!packet.payload_unit_start_indicator)
        return false;
    // Start code and stream_id are read as one word: 0x000001BD splits into the prefix 0x000001
    // and the stream_id 0xBD.
    ByteReader in(packet.payload(), packet.payloadSize);
    const std::uint32_t prefix = in.u32();
    if ((prefix >> 8) != 0x000001)
        return false;
    const std::uint8_t stream_id = prefix & 0xFF;
    // Streams without the optional PES header (program_stream_map,
    // padding_stream, private_stream_2, ECM, EMM, directory, DSMCC, H.222.1 E)
    if (stream_id == 0xBC || stream_id == 0xBE || stream_id == 0xBF || stream_id == 0xF0
        || stream_id == 0xF1 || stream_id == 0xFF || stream_id == 0xF2 || stream_id == 0xF8)
        return false;
    // parsePts reports success as 0, hence the comparison.
    return parsePts(pts, packet.payload(), packet.payloadSize) == 0;
}

// What the segments that open a DVB subtitle PES packet beginning in this
// payload say (EN 300 743 7.2.1, 7.2.2): the display definition's size, and
// the page composition's page_time_out. The page composition ends the look.
void readDvbStart(const TsPacket& packet, StreamSurvey::LastPes& last, std::pair<int, int>& display)
{
    ByteReader in(packet.payload(), packet.payloadSize);
    // Passes over the start code and stream_id (4 bytes), the packet length (2) and the two flag
    // bytes, which leads to PES_header_data_length.
    in.skip(8);
    in.skip(in.u8());  // PES_header_data_length
    const int data_identifier = in.u8();
    const int subtitle_stream_id = in.u8();
    // The caller passes every PES start that has a PTS, whatever the stream, and this test drops
    // those that are not DVB subtitles, such as teletext with its data_identifier 0x10.
    if (!in.ok() || data_identifier != 0x20 || subtitle_stream_id != 0x00)
        return;
    // Only the payload of the first packet is at hand, so the look is limited to the few segments
    // that open the PES packet.
    for (int segments = 0; segments < 4; ++segments) {
        const int sync_byte = in.u8();
        const int segment_type = in.u8();
        in.skip(2);  // page_id
        const std::size_t segment_length = in.u16();
        // The segment gets a reader of its own, so that in already stands at the next segment
        // however much of this one is read.
        ByteReader data = in.sub(segment_length);
        if (!in.ok() || sync_byte != 0x0F)
            return;
        if (segment_type == 0x14) {  // display definition
            data.skip(1);
            // The fields hold the size less one: 719 and 575 stand for 720x576.
            const int width = data.u16() + 1;
            const int height = data.u16() + 1;
            if (data.ok())
                display = {width, height};
        } else if (segment_type == 0x10) {  // page composition
            // Its time-out counts when it shows a region (6 bytes each
            // after page_time_out and the state byte).
            const int page_time_out = data.u8();
            // 8 bytes are the 2 fixed ones and one region of 6. A composition without regions
            // clears the screen, so pageTimeOut stays -1 and adds no time in lastPresentation.
            if (data.ok() && segment_length >= 8)
                last.pageTimeOut = page_time_out;
            return;
        }
    }
}

// The packets of a file in order, with their positions as the stand-in
// counts them.
bool eachPacket(const std::string& path, const std::function<void(const TsPacket&, std::uint64_t)>& use)
{
    TransportStreamFile file;
    if (!file.open(path))
        return false;
    TsPacket packet;
    // The ordinal has already moved past the packet when next returns, so 1 is taken off and the
    // first packet is number 0.
    while (file.next(packet))
        use(packet, file.ordinal() - 1);
    return true;
}

}  // namespace

// ---- PAT

bool parsePat(const std::vector<std::uint8_t>& section, std::vector<ProgramEntry>& programs)
{
    // Cleared before any check, so a rejected section does not leave the programs of an earlier
    // call behind.
    programs.clear();
    ByteReader in(section.data(), section.size());
    if (in.u8() != kPatTableId)
        return false;
    const std::size_t section_length = in.u16() & 0x0FFF;
    // Example with one program: section_length 13 less the 5 header bytes leaves 8, and less the 4
    // bytes of the CRC_32 leaves 4, which is one entry.
    ByteReader body = in.sub(section_length);
    body.skip(5);  // transport_stream_id, version, section numbers
    if (!body.ok() || body.remaining() < 4)
        return false;
    ByteReader loop = body.sub(body.remaining() - 4);  // CRC_32 follows
    while (loop.remaining() >= 4) {
        ProgramEntry entry;
        entry.program_number = loop.u16();
        entry.program_map_PID = loop.u16() & 0x1FFF;
        if (entry.program_number != 0)  // 0 names the network PID
            programs.push_back(entry);
    }
    return loop.ok();
}

int pmtPcrPid(const std::vector<std::uint8_t>& section)
{
    // The PID is the low 13 bits of bytes 8 and 9: 0xE1 0x00 gives 0x0100. A section shorter than
    // the fixed PMT header gives -1.
    return section.size() >= 12 ? (section[8] & 0x1F) << 8 | section[9] : -1;
}

int sectionVersion(const std::vector<std::uint8_t>& section)
{
    // The version is in bits 1 to 5 of byte 5, between two reserved bits and
    // current_next_indicator: 0xC7 gives version 3.
    return section.size() >= 8 ? (section[5] >> 1) & 0x1F : -1;
}

// Returns pairs of stream_type and elementary PID in PMT order, or an empty list for a section too
// short to hold the header and the CRC_32.
std::vector<std::pair<int, int>> pmtStreams(const std::vector<std::uint8_t>& section)
{
    // ISO/IEC 13818-1 2.4.4.8: the stream loop follows program_info, up to
    // the CRC_32.
    std::vector<std::pair<int, int>> streams;
    if (section.size() < 16)
        return streams;
    // The smaller of the real size and the declared one, so that a wrong section_length cannot
    // lead past the end of the vector.
    const std::size_t length = std::min<std::size_t>(section.size(), 3 + ((section[1] & 0x0F) << 8 | section[2]));
    if (length < 16)
        return streams;
    const std::size_t end = length - 4;
    std::size_t at = 12 + ((section[10] & 0x0F) << 8 | section[11]);
    // With section_length 18 and no descriptors, length is 21 and end is 17: the stream at 12 just
    // fits, and the next position, 17, ends the loop. A descriptor length that is too large also
    // ends it, since at then lies beyond end.
    while (at + 5 <= end) {
        streams.emplace_back(section[at], (section[at + 1] & 0x1F) << 8 | section[at + 2]);
        at += 5 + ((section[at + 3] & 0x0F) << 8 | section[at + 4]);
    }
    return streams;
}

// ---- clocks

StreamClock StreamSurvey::clockFor(int pcrPid) const
{
    // Prefers a PCR timeline and uses the PTS only if there is none. If both are missing, the
    // clock comes back with running not set.
    StreamClock clock;
    if (const PcrTimeline* timeline = pcr.clockFor(pcrPid)) {
        clock.running = true;
        // Records the PID whose PCR is really used, which need not be the one asked for. The PTS
        // branch leaves this field alone, and a negative value there tells secondsAt and
        // lastPresentation which source they deal with.
        clock.pcrPid = pcr.clockPidFor(pcrPid);
        clock.first = timeline->firstReference();
        clock.span = static_cast<TimeStamp>(timeline->span());
        clock.passLength = timeline->passLength();
    } else if (!pts.empty()) {
        clock.running = true;
        clock.first = pts.firstReference();
        clock.span = static_cast<TimeStamp>(pts.span());
        clock.passLength = pts.passLength();
    }
    return clock;
}

double StreamSurvey::secondsAt(const StreamClock& clock, std::uint64_t ordinal) const
{
    if (const PcrTimeline* timeline = clock.pcrPid >= 0 ? pcr.clockFor(clock.pcrPid) : nullptr) {
        // A fresh cursor for each call, so that calls may come in any order of positions.
        std::size_t cursor = 0;
        return static_cast<double>(timeline->timeAt(ordinal, cursor)) / kClockHz;
    }
    // From the PTS alone: in proportion to the position in the file.
    return packets > 0 ? clock.seconds() * static_cast<double>(ordinal) / static_cast<double>(packets) : 0;
}

// Gives the time in seconds at which the last subtitle of the given PIDs is over, or -1 when none
// of them carried a PES packet with a PTS.
double StreamSurvey::lastPresentation(const StreamClock& clock, const std::vector<int>& pids) const
{
    double last = -1;
    for (int pid : pids) {
        const auto found = lastPes.find(pid);
        if (found == lastPes.end())
            continue;
        const LastPes& pes = found->second;
        double at = 0;
        if (clock.pcrPid >= 0) {
            // As the daemon believes a PTS: within its window around the
            // clock at the packet's arrival, else it is shown on arrival.
            const double arrival = secondsAt(clock, pes.ordinal);
            at = static_cast<double>(timeDiff(pes.pts, clock.first)) / kClockHz;
            if (at - arrival < -static_cast<double>(kPtsBehindLimit) / kClockHz
                || at - arrival > static_cast<double>(kPtsAheadLimit) / kClockHz)
                at = arrival;
        } else {
            // The PTS clock places a damaged PTS by its position.
            const std::int64_t arrival = pts.arrivalOf(pid, pes.ordinal);
            // The survey stored each PTS less kArrivalBeforePts, so that amount is added back to
            // get from arrival to presentation. The mask keeps the sum within the range of a time
            // stamp when it wraps.
            const TimeStamp presented =
                (pts.firstReference() + static_cast<TimeStamp>(arrival) + kArrivalBeforePts) & kTimeStampMask;
            at = static_cast<double>(timeDiff(presented, clock.first)) / kClockHz;
        }
        // A page time-out extends the display: a page presented at 20 s with page_time_out 5
        // counts until 25 s. The -1 of other packets is raised to 0, so it takes nothing off.
        last = std::max(last, at + std::max(pes.pageTimeOut, 0));
    }
    return last;
}

// Returns the size as WIDTHxHEIGHT if either side is beyond the display, else an empty string.
// PIDs without a display definition are recorded as 0x0 and so count as fitting.
std::string StreamSurvey::tooLargeDisplay(int pid) const
{
    const auto found = dvbDisplays.find(pid);
    if (found == dvbDisplays.end())
        return "";
    const auto [width, height] = found->second;
    if (width <= kDisplayWidth && height <= kDisplayHeight)
        return "";
    return std::to_string(width) + "x" + std::to_string(height);
}

int StreamSurvey::crcFailuresOf(int pid, int table_id) const
{
    // Looked up with find, since operator[] would insert and cannot be used in a const method. No
    // record means no failures.
    const auto found = crcFailures.find({pid, table_id});
    return found == crcFailures.end() ? 0 : found->second;
}

// ---- the survey

bool surveyStream(const std::string& path, StreamSurvey& survey, std::string& error)
{
    // Starts from an empty survey, so nothing of an earlier file remains when the same object is
    // used again.
    survey = StreamSurvey{};
    if (!checkUserFile(path, error))
        return false;
    // Makes the failure callback for one PID. The pid is captured by value because the callback
    // runs long after this call has returned; the survey is held by reference and must outlive the
    // assemblers.
    const auto countFailure = [&survey](int pid) {
        return [&survey, pid](const std::vector<std::uint8_t>& section) { ++survey.crcFailures[{pid, section[0]}]; };
    };

    // Pass 1: the PAT and the clocks.
    bool havePat = false;
    SectionAssembler pat(
        [&](const std::vector<std::uint8_t>& section) {
            // The first PAT section that parses is kept, and havePat stops later repeats from
            // replacing it.
            if (!havePat && parsePat(section, survey.programs))
                havePat = true;
        },
        countFailure(kPatPid));
    const bool opened = eachPacket(path, [&](const TsPacket& packet, std::uint64_t ordinal) {
        // Counted before the error test, so damaged packets are part of the total and the count
        // agrees with the ordinals.
        ++survey.packets;
        if (packet.transport_error_indicator)
            return;
        if (packet.PID == kPatPid)
            pat.feed(packet);
        if (packet.hasPcr)
            survey.pcr.add(packet.PID, ordinal, packet.program_clock_reference_base);
        TimeStamp pts = 0;
        if (pesStartPts(packet, pts)) {
            // The PTS clock is built on estimated arrival times, so the usual lead of a PTS is
            // taken off; the mask handles a PTS smaller than that lead.
            survey.pts.add(packet.PID, ordinal, (pts - kArrivalBeforePts) & kTimeStampMask);
            StreamSurvey::LastPes& last = survey.lastPes[packet.PID];
            // Overwritten by each new PES packet, so the last one of the PID is left at the end.
            // The time-out goes back to -1 first, or that of an older page would carry over.
            last = {ordinal, pts, -1};
            readDvbStart(packet, last, survey.dvbDisplays[packet.PID]);
        }
    });
    if (!opened) {
        error = "cannot read " + path;
        return false;
    }
    if (survey.packets == 0) {
        error = path + ": no transport stream packets";
        return false;
    }
    if (!havePat) {
        // A PAT that came but failed its check gets its own wording, which points to a damaged
        // file and not to one of another kind.
        const int failed = survey.crcFailuresOf(kPatPid, kPatTableId);
        error = path + ": no PAT";
        if (failed > 0)
            error += " whose CRC_32 checks (" + std::to_string(failed) + " PAT section" + (failed == 1 ? "" : "s")
                     + " failed it)";
        return false;
    }
    // Both timelines must be finished after the last packet and before clockFor reads them.
    survey.pcr.finish();
    survey.pts.finish();
    // No program is selected at this point, so -1 is passed for the PCR PID.
    const StreamClock clock = survey.clockFor(-1);
    survey.hasPcr = !survey.pcr.empty();
    survey.hasClock = clock.running;
    survey.firstClock = clock.first;
    survey.clockSpan = clock.span;

    // Pass 2: the PMT sections of every program, as they arrive.
    std::map<int, std::unique_ptr<SectionAssembler>> assemblers;
    std::uint64_t current = 0;
    for (const ProgramEntry& program : survey.programs) {
        // Programs may share a PMT PID. One assembler then serves them all, and the sections are
        // told apart by the program_number they carry.
        if (assemblers.count(program.program_map_PID))
            continue;
        assemblers[program.program_map_PID] = std::make_unique<SectionAssembler>(
            [&survey, &current](const std::vector<std::uint8_t>& section) {
                if (section.size() < 12 || section[0] != kPmtTableId)
                    return;
                const bool current_next_indicator = (section[5] & 0x01) != 0;
                if (!current_next_indicator)
                    return;  // a table not yet in force
                const int program_number = section[3] << 8 | section[4];
                // emplace keeps the first section in force for a program; later versions go into
                // pmtVersions alone.
                survey.pmtSections.emplace(program_number, section);
                std::vector<PmtArrival>& versions = survey.pmtVersions[program_number];
                // Compared with the last stored version only, so repeats are dropped but a return
                // is recorded: 3, 3, 4, 3 leaves three arrivals.
                if (versions.empty() || sectionVersion(versions.back().section) != sectionVersion(section))
                    versions.push_back({current, section});
            },
            countFailure(program.program_map_PID));
    }
    eachPacket(path, [&](const TsPacket& packet, std::uint64_t ordinal) {
        const auto found = assemblers.find(packet.PID);
        if (found == assemblers.end())
            return;
        // Set before feed, because the callback runs inside it and stamps the section with the
        // packet that completed it.
        current = ordinal;
        found->second->feed(packet);
    });
    return true;
}

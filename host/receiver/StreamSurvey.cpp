#include "host/receiver/StreamSurvey.h"

#include "common/ByteReader.h"
#include "host/receiver/SectionAssembler.h"
#include "platform/TransportStreamFile.h"

#include <fstream>
#include <memory>

namespace {

constexpr int kPatPid = 0x0000;
constexpr std::uint8_t kPatTableId = 0x00;
constexpr std::uint8_t kPmtTableId = 0x02;

// Reads a file packet by packet as it lies; a tail shorter than a packet is
// ignored.
class TsFileReader {
public:
    explicit TsFileReader(const std::string& path) : in_(path, std::ios::binary) {}
    bool isOpen() const { return static_cast<bool>(in_); }
    bool next(TsPacket& packet)
    {
        in_.read(reinterpret_cast<char*>(packet.bytes.data()), kTsPacketSize);
        return static_cast<std::size_t>(in_.gcount()) == kTsPacketSize;
    }

private:
    std::ifstream in_;
};

// PTS of the PES packet that begins in this payload (payload_unit_start
// set), false when the payload does not begin a PES packet with a PTS
// (ISO/IEC 13818-1 2.4.3.6, 2.4.3.7).
bool pesStartPts(const TsPacket& packet, TimeStamp& pts)
{
    if (!packet.payload_unit_start_indicator)
        return false;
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
    return parsePts(pts, packet.payload(), packet.payloadSize) == 0;
}

// First arrival and span of one kind of clock reference. Arrival times are
// taken relative to the first, wrapped to 33 bits; a time before the first (a
// wrapped value in the upper half) does not extend the span.
struct ClockTrack {
    bool seen = false;
    TimeStamp first = 0;
    TimeStamp span = 0;

    void add(TimeStamp arrival)
    {
        if (!seen) {
            seen = true;
            first = arrival;
            return;
        }
        const TimeStamp offset = (arrival - first) & kTimeStampMask;
        if (offset < (TimeStamp(1) << 32) && offset > span)
            span = offset;
    }
};

}  // namespace

// ---- PAT

bool parsePat(const std::vector<std::uint8_t>& section, std::vector<ProgramEntry>& programs)
{
    programs.clear();
    ByteReader in(section.data(), section.size());
    if (in.u8() != kPatTableId)
        return false;
    const std::size_t section_length = in.u16() & 0x0FFF;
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

// ---- the survey

bool surveyStream(const std::string& path, StreamSurvey& survey, std::string& error)
{
    survey = StreamSurvey{};
    TsPacket packet;

    // Pass 1: the PAT and the clock.
    {
        TsFileReader file(path);
        if (!file.isOpen()) {
            error = "cannot open " + path;
            return false;
        }
        bool havePat = false;
        SectionAssembler pat([&](const std::vector<std::uint8_t>& section) {
            if (!havePat && parsePat(section, survey.programs))
                havePat = true;
        });
        ClockTrack pcrTrack;
        ClockTrack ptsTrack;
        while (file.next(packet)) {
            if (!parseTsPacket(packet))
                continue;
            ++survey.packets;
            if (packet.PID == kPatPid && !havePat)
                pat.feed(packet);
            if (packet.hasPcr)
                pcrTrack.add(packet.program_clock_reference_base);
            TimeStamp pts = 0;
            if (pesStartPts(packet, pts))
                ptsTrack.add((pts - kArrivalBeforePts) & kTimeStampMask);
        }
        if (survey.packets == 0) {
            error = path + ": no transport stream packets";
            return false;
        }
        if (!havePat) {
            error = path + ": no PAT";
            return false;
        }
        const ClockTrack& clock = pcrTrack.seen ? pcrTrack : ptsTrack;
        survey.hasPcr = pcrTrack.seen;
        survey.hasClock = clock.seen;
        survey.firstClock = clock.first;
        survey.clockSpan = clock.span;
    }

    // Pass 2: the PMT section of every program.
    TsFileReader file(path);
    std::map<int, std::unique_ptr<SectionAssembler>> assemblers;
    for (const ProgramEntry& program : survey.programs) {
        if (assemblers.count(program.program_map_PID))
            continue;
        assemblers[program.program_map_PID] = std::make_unique<SectionAssembler>(
            [&survey](const std::vector<std::uint8_t>& section) {
                if (section.size() < 12 || section[0] != kPmtTableId)
                    return;
                const int program_number = section[3] << 8 | section[4];
                if (!survey.pmtSections.count(program_number))
                    survey.pmtSections[program_number] = section;
            });
    }
    while (file.next(packet)) {
        if (!parseTsPacket(packet))
            continue;
        const auto found = assemblers.find(packet.PID);
        if (found != assemblers.end())
            found->second->feed(packet);
    }
    return true;
}

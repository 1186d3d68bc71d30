/*
 * Interleaves the packets of several complete transport streams and puts one common PAT in place
 * of theirs. Each input is first cut into packets and its programs are read, while two maps shared
 * by all inputs record who owns a PID or program number and expose a clash. The packets are then
 * sorted by their relative place in their own input, and the new PAT is inserted at a fixed packet
 * distance. Times are not looked at: PCRs and PTS pass through as they are.
 */
#include "host/receiver/StreamMux.h"

#include "host/receiver/ChoiceSettings.h"

#include "host/receiver/Console.h"
#include "host/receiver/ProgramTables.h"
#include "host/receiver/SectionAssembler.h"
#include "host/receiver/StreamMaker.h"
#include "host/receiver/StreamSurvey.h"
#include "host/receiver/TsMultiplexer.h"
#include "platform/TransportStreamFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

const char kMuxUsage[] = "usage: vrix-receiver mux OUT.ts IN.ts IN.ts...\n";

const char kMuxHelp[] =
    "usage: vrix-receiver mux OUT.ts IN.ts IN.ts...\n"
    "Puts the services of several transport streams into one, as a multiplex carries several\n"
    "services: their packets interleaved at their own pace, one PAT listing every program.\n"
    "The inputs must use different PIDs and program numbers (make-stream --sid).\n"
    "\n"
    "  -h, --help   this help\n"
    "\n"
    "Example:\n"
    "  vrix-receiver mux both.ts teletext.ts dvb.ts\n";

namespace {

constexpr int kPatPid = 0x0000;
constexpr int kNullPid = 0x1FFF;
// The PAT goes out again after this many packets of the inputs.
constexpr std::size_t kPatEveryPackets = 64;

// The packets stay in file order, null packets included, since their number sets the pace of the
// input in the output.
struct Input {
    std::vector<TsPacket> packets;  // without the PAT's
    std::vector<ProgramEntry> programs;
};

// pidOwner carries over from one call to the next, which is how a clash with an earlier input is
// seen. Messages count the inputs from 1.
bool readInput(const std::vector<std::uint8_t>& bytes, std::size_t index, Input& input,
               std::map<int, std::size_t>& pidOwner, std::string& error)
{
    const std::string name = "input " + std::to_string(index + 1);
    bool havePat = false;
    // The first PAT that parses supplies the programs; its repetitions later in the stream are
    // ignored.
    SectionAssembler pat([&](const std::vector<std::uint8_t>& section) {
        if (!havePat && parsePat(section, input.programs))
            havePat = true;
    });
    std::size_t usable = 0;
    // Packets are expected at multiples of the packet size from the first byte. An incomplete one
    // at the end is dropped, and one that does not parse is skipped.
    for (std::size_t at = 0; at + kTsPacketSize <= bytes.size(); at += kTsPacketSize) {
        TsPacket packet;
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + kTsPacketSize), packet.bytes.begin());
        if (!parseTsPacket(packet))
            continue;
        ++usable;
        if (packet.PID == kPatPid) {
            pat.feed(packet);
            continue;
        }
        // Null packets have the same PID in every stream, so they are exempt from the ownership
        // test but still kept.
        if (packet.PID != kNullPid) {
            // emplace does not overwrite, so the first input to use a PID stays its owner. PID
            // 0x0100 in both files gives "input 2 uses PID 256, as input 1 does".
            const auto owner = pidOwner.emplace(packet.PID, index).first;
            if (owner->second != index) {
                error = name + " uses PID " + std::to_string(packet.PID) + ", as input " +
                        std::to_string(owner->second + 1) + " does";
                return false;
            }
        }
        input.packets.push_back(packet);
    }
    if (usable == 0) {
        error = name + ": no transport stream packets";
        return false;
    }
    if (!havePat) {
        error = name + ": no PAT";
        return false;
    }
    return true;
}

}  // namespace

bool muxStreams(const std::vector<std::vector<std::uint8_t>>& inputs, std::vector<std::uint8_t>& out,
                std::string& error)
{
    std::vector<Input> streams(inputs.size());
    std::map<int, std::size_t> pidOwner;
    // Table 0 with its length still zero, transport_stream_id 1, version 0 marked as current,
    // section 0 of 0. Program entries are appended before finishSection completes it.
    std::vector<std::uint8_t> pat = {0x00, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00};
    std::map<int, std::size_t> programOwner;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!readInput(inputs[i], i, streams[i], pidOwner, error))
            return false;
        for (const ProgramEntry& program : streams[i].programs) {
            if (!programOwner.emplace(program.program_number, i).second) {
                error = "program " + std::to_string(program.program_number) + " is in two inputs";
                return false;
            }
            // Each entry is four bytes: the number, then three reserved bits set above the 13-bit
            // PID. Program 1 with PMT PID 0x0020 gives 00 01 E0 20.
            for (int value : {program.program_number, 0xE000 | program.program_map_PID}) {
                pat.push_back(static_cast<std::uint8_t>(value >> 8));
                pat.push_back(static_cast<std::uint8_t>(value));
            }
        }
    }
    // A PAT section may have 1021 bytes after its length field. Eight header bytes and four of
    // CRC_32 leave room for 253 programs.
    if (pat.size() + 4 > 3 + 1021) {
        error = "too many programs for one PAT section";
        return false;
    }
    finishSection(pat);

    // Packet i of an input of n packets stands at (i + 1/2) / n of the output.
    struct Slot {
        double position;
        std::size_t input;
        std::size_t index;
    };
    std::vector<Slot> order;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        const double n = static_cast<double>(streams[s].packets.size());
        // Two packets stand at 0.25 and 0.75, four at 0.125, 0.375, 0.625 and 0.875, so the merged
        // order is b a b b a b. An input that held only PATs adds nothing here, and its n of 0 is
        // never divided by.
        for (std::size_t i = 0; i < streams[s].packets.size(); ++i)
            order.push_back({(static_cast<double>(i) + 0.5) / n, s, i});
    }
    // Stable, so that equal positions follow the order of the inputs on the command line.
    std::stable_sort(order.begin(), order.end(),
                     [](const Slot& a, const Slot& b) { return a.position < b.position; });

    // One multiplexer for the whole output, so that the continuity counter of the PAT runs on. Its
    // bytes accumulate, and only those added since before are copied out.
    TsMultiplexer patPackets;
    out.clear();
    for (std::size_t k = 0; k < order.size(); ++k) {
        // True for k = 0 as well, so the output opens with the PAT.
        if (k % kPatEveryPackets == 0) {
            const std::size_t before = patPackets.bytes().size();
            patPackets.section(kPatPid, pat);
            out.insert(out.end(), patPackets.bytes().begin() + static_cast<std::ptrdiff_t>(before),
                       patPackets.bytes().end());
        }
        const TsPacket& packet = streams[order[k].input].packets[order[k].index];
        out.insert(out.end(), packet.bytes.begin(), packet.bytes.end());
    }
    return true;
}

int runMux(const std::vector<std::string>& args)
{
    // One output and at least two inputs; the output comes first.
    if (args.size() < 3) {
        std::fputs(kMuxUsage, stderr);
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> inputs;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string error;
        std::ifstream in(args[i], std::ios::binary);
        // A reason from checkUserFile is preferred; the general message serves when the check
        // passes but opening fails.
        if (!checkUserFile(args[i], error) || !in) {
            consoleMessage(error.empty() ? "cannot read " + args[i] : error);
            return 1;
        }
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::uint8_t> stream;
    std::string error;
    if (!muxStreams(inputs, stream, error)) {
        consoleMessage(error);
        return 1;
    }
    return writeStreamFile(args[0], stream);
}

// The receiver's reading of transport streams: PAT, PMT sections, the clock.

#include "host/receiver/Crc32.h"
#include "host/receiver/ProgramTables.h"
#include "host/receiver/SectionAssembler.h"
#include "host/receiver/StreamSurvey.h"
#include "host/receiver/TsMultiplexer.h"
#include "receiver/ReceiverRun.h"
#include "support/TsWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace {

// ---- fixtures: packets made in the test

using TsPacketBytes = std::array<std::uint8_t, kTsPacketSize>;

TsPacketBytes packetOf(int pid, bool unitStart, int counter, const std::vector<std::uint8_t>& payload)
{
    TsPacketBytes p;
    p.fill(0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid & 0xFF);
    p[3] = static_cast<std::uint8_t>(0x10 | (counter & 0x0F));
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(payload.size(), 184)),
              p.begin() + 4);
    return p;
}

// A long section with a valid CRC: a PMT whose descriptors fill it to size.
std::vector<std::uint8_t> pmtOfSize(int program, std::size_t descriptorBytes)
{
    ElementaryStream es;
    es.elementary_PID = 0x100;
    while (es.descriptors.size() + 7 <= descriptorBytes) {
        const auto d = teletextDescriptor({{"ger", 2, 1, 0x50}});
        es.descriptors.insert(es.descriptors.end(), d.begin(), d.end());
    }
    return makePmt(program, 0x1FFF, {es});
}

std::vector<std::vector<std::uint8_t>> assemble(const std::vector<TsPacketBytes>& packets)
{
    std::vector<std::vector<std::uint8_t>> sections;
    SectionAssembler assembler([&](const std::vector<std::uint8_t>& s) { sections.push_back(s); });
    for (const TsPacketBytes& bytes : packets) {
        TsPacket packet;
        packet.bytes = bytes;
        EXPECT_TRUE(parseTsPacket(packet));
        assembler.feed(packet);
    }
    return sections;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to)
{
    to = std::min(to, v.size());
    return std::vector<std::uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace

// ---- section reassembly

TEST(SectionAssembler, SectionsAcrossPacketsAndSeveralInOnePacket)
{
    const auto big = pmtOfSize(7, 400);  // three packets
    ASSERT_GT(big.size(), 370u);
    const auto small = pmtOfSize(8, 20);
    // Packet 1: pointer 0, start of big. 2: the middle. 3: pointer to the
    // end of big, then small, then stuffing.
    const auto withPointer = concat({0x00}, big);
    std::vector<TsPacketBytes> packets = {
        packetOf(0x20, true, 0, slice(withPointer, 0, 184)),
        packetOf(0x20, false, 1, slice(withPointer, 184, 368)),
    };
    const auto tail = slice(withPointer, 368, withPointer.size());
    packets.push_back(packetOf(0x20, true, 2, concat(concat({static_cast<std::uint8_t>(tail.size())}, tail), small)));
    const auto sections = assemble(packets);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], big);
    EXPECT_EQ(sections[1], small);
}

TEST(SectionAssembler, DamagedInputIsDropped)
{
    const auto good = pmtOfSize(7, 20);
    auto badCrc = good;
    badCrc[12] ^= 0x01;
    const auto big = pmtOfSize(7, 300);
    const auto withPointer = concat({0x00}, big);
    // section_length 0xFFF: beyond what PSI allows.
    const std::vector<std::uint8_t> tooLong = {0x00, 0x02, 0xBF, 0xFF, 0x00, 0x01};
    struct Case {
        const char* name;
        std::vector<TsPacketBytes> packets;
        std::size_t expected;
    };
    const Case cases[] = {
        {"bad CRC", {packetOf(0x20, true, 0, concat({0x00}, badCrc))}, 0},
        {"gap in continuity_counter", {packetOf(0x20, true, 0, slice(withPointer, 0, 184)),
                                       packetOf(0x20, false, 2, slice(withPointer, 184, 368))}, 0},
        {"duplicate packet is ignored", {packetOf(0x20, true, 0, slice(withPointer, 0, 184)),
                                         packetOf(0x20, true, 0, slice(withPointer, 0, 184)),
                                         packetOf(0x20, false, 1, slice(withPointer, 184, 368))}, 1},
        {"pointer_field past the packet", {packetOf(0x20, true, 0, concat({200}, good))}, 0},
        {"section_length over 1021", {packetOf(0x20, true, 0, tooLong)}, 0},
        {"continuation without a start", {packetOf(0x20, false, 0, good)}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(assemble(c.packets).size(), c.expected) << c.name;
}

// ---- the survey

TEST(StreamSurvey, BroadcastRecording)
{
    const std::string path = samplePath("dk-teletext-395.ts");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no " << path << " (the shared samples folder is absent)";
    StreamSurvey survey;
    std::string error;
    ASSERT_TRUE(surveyStream(path, survey, error)) << error;
    EXPECT_EQ(survey.packets, 773u);
    ASSERT_EQ(survey.programs.size(), 1u);
    EXPECT_EQ(survey.programs[0].program_number, 1);
    EXPECT_EQ(survey.programs[0].program_map_PID, 0xFFF);
    ASSERT_TRUE(survey.pmtSections.count(1));
    const auto& pmt = survey.pmtSections[1];
    EXPECT_EQ(pmt[0], 0x02);
    EXPECT_EQ(pmt.size(), static_cast<std::size_t>(3 + ((pmt[1] & 0x0F) << 8 | pmt[2])));
    EXPECT_EQ(crc32Mpeg(pmt.data(), pmt.size()), 0u);
    const std::vector<std::uint8_t> teletext = {0x56, 0x05, 'd', 'a', 'n', 0x09, 0x00};
    EXPECT_NE(std::search(pmt.begin(), pmt.end(), teletext.begin(), teletext.end()), pmt.end());
    // No PCR: the clock starts 100 ms before the first PTS; 110 packets 40 ms apart.
    EXPECT_FALSE(survey.hasPcr);
    EXPECT_EQ(survey.firstClock, 1072443004u - 9000u);
    EXPECT_NEAR(survey.durationSeconds(), 109 * 0.04, 0.001);
}

TEST(StreamSurvey, SeveralProgramsEachWithItsPmt)
{
    ScratchDir dir;
    // A PAT of three programs (and the network entry) and a PMT PID that
    // carries two of the programs.
    std::vector<std::uint8_t> pat = {0x00, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                     0x00, 0x00, 0xE0, 0x10,   // network
                                     0x00, 0x05, 0xE1, 0x00,   // 5 -> 0x100
                                     0x6D, 0x66, 0xE1, 0x00,   // 28006 -> 0x100
                                     0x00, 0x09, 0xE2, 0x00};  // 9 -> 0x200
    finishSection(pat);
    TsMultiplexer mux;
    mux.section(0x0000, pat);
    mux.section(0x100, pmtOfSize(5, 20));
    mux.section(0x100, pmtOfSize(28006, 30));
    mux.section(0x200, pmtOfSize(9, 40));
    mux.section(0x100, pmtOfSize(5, 50));  // a later version of 5 is not taken
    std::ofstream(dir.file("m.ts"), std::ios::binary)
        .write(reinterpret_cast<const char*>(mux.bytes().data()), static_cast<std::streamsize>(mux.bytes().size()));

    StreamSurvey survey;
    std::string error;
    ASSERT_TRUE(surveyStream(dir.file("m.ts"), survey, error)) << error;
    ASSERT_EQ(survey.programs.size(), 3u);
    EXPECT_EQ(survey.programs[0].program_number, 5);
    EXPECT_EQ(survey.programs[1].program_number, 28006);
    EXPECT_EQ(survey.programs[2].program_number, 9);
    EXPECT_EQ(survey.pmtSections[5], pmtOfSize(5, 20));
    EXPECT_EQ(survey.pmtSections[28006], pmtOfSize(28006, 30));
    EXPECT_EQ(survey.pmtSections[9], pmtOfSize(9, 40));
    EXPECT_FALSE(survey.hasClock);
}

TEST(StreamSurvey, FilesThatAreNoStream)
{
    ScratchDir dir;
    dir.write("empty.ts", "");
    dir.write("text.ts", std::string(188 * 3, 'x'));
    TsMultiplexer mux;
    mux.pcr(0x21, 1000);
    dir.write("nopat.ts", std::string(mux.bytes().begin(), mux.bytes().end()));
    for (const char* name : {"empty.ts", "text.ts", "nopat.ts", "missing.ts"}) {
        StreamSurvey survey;
        std::string error;
        EXPECT_FALSE(surveyStream(dir.file(name), survey, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

// The clock of each PCR_PID of a multiplex, as the stand-in runs it: a jump
// of hours counts as the time its packets take, a PID without PCR falls back
// to the first clock; PMT versions in the order they arrive, and what failed
// its CRC_32, per PID and table.
TEST(StreamSurvey, ClocksVersionsAndCrcFailuresOfAMultiplex)
{
    constexpr std::uint64_t kHour = 3600ull * 90000;
    std::vector<std::uint8_t> pat = {0x00, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                     0x00, 0x05, 0xE1, 0x00, 0x00, 0x09, 0xE2, 0x00};
    finishSection(pat);
    auto badPat = pat;
    badPat[10] ^= 0x01;
    const auto pmt5 = pmtOfSize(5, 20);  // version 0
    auto pmt5v3 = pmt5;
    pmt5v3[5] = 0xC1 | 3 << 1;
    pmt5v3.resize(pmt5v3.size() - 4);
    finishSection(pmt5v3);
    auto pmt5next = pmt5v3;  // version 4, not yet in force
    pmt5next[5] = 0xC0 | 4 << 1;
    pmt5next.resize(pmt5next.size() - 4);
    finishSection(pmt5next);
    auto badPmt = pmt5;
    badPmt[12] ^= 0x01;

    ts::Writer w;
    w.putSection(0x0000, badPat);
    for (int slot = 0; slot < 20; ++slot) {
        // PID 0x21 jumps three hours ahead after slot 9; PID 0x31 runs on
        // from 5 hours, its first PCR at slot 2.
        w.putPcr(0x21, 1 * kHour + static_cast<std::uint64_t>(slot) * 9000 + (slot >= 10 ? 3 * kHour : 0));
        if (slot >= 2)
            w.putPcr(0x31, 5 * kHour + static_cast<std::uint64_t>(slot - 2) * 9000);
        if (slot % 5 == 0) {
            w.putSection(0x0000, pat);
            w.putSection(0x100, slot == 5 ? badPmt : slot >= 10 ? pmt5v3 : pmt5);
            w.putSection(0x100, pmt5next);
        }
    }
    ScratchDir dir;
    dir.write("m.ts", w.data());
    StreamSurvey survey;
    std::string error;
    ASSERT_TRUE(surveyStream(dir.file("m.ts"), survey, error)) << error;

    const StreamClock first = survey.clockFor(0x21);
    EXPECT_EQ(first.pcrPid, 0x21);
    EXPECT_EQ(first.first, kHour);
    // 18 continuous steps of 9000 ticks over 46 packets; across the jump
    // its 2 packets at that rate, instead of three hours.
    constexpr TimeStamp kSpan = 18 * 9000 + 2 * 18 * 9000 / 46;
    EXPECT_EQ(first.span, kSpan);
    EXPECT_EQ(first.passLength, static_cast<std::int64_t>(kSpan + kSpan / 19));
    const StreamClock second = survey.clockFor(0x31);
    EXPECT_EQ(second.first, 5 * kHour);
    EXPECT_EQ(second.span, 17u * 9000);
    EXPECT_EQ(survey.clockFor(0x1FFF).pcrPid, 0x21);  // no PCR there: the first clock
    EXPECT_EQ(survey.clockSpan, kSpan);

    ASSERT_EQ(survey.pmtVersions[5].size(), 2u);
    EXPECT_EQ(survey.pmtVersions[5][0].section, pmt5);
    EXPECT_EQ(survey.pmtVersions[5][1].section, pmt5v3);
    EXPECT_NEAR(survey.secondsAt(first, survey.pmtVersions[5][1].ordinal), 1.0, 0.1);
    EXPECT_EQ(survey.pmtSections[5], pmt5);
    EXPECT_EQ(survey.crcFailuresOf(0x0000, 0x00), 1);
    EXPECT_EQ(survey.crcFailuresOf(0x100, 0x02), 1);
    EXPECT_EQ(survey.crcFailures.size(), 2u);
}

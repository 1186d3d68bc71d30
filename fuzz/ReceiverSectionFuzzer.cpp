// The virtual receiver's transport stream and PSI parsing on any bytes: the
// input cut into 188-byte packets, each parsed as the demultiplexer stand-in
// parses it, the packets of every PID through a section assembler, and each
// section it hands on read as a PAT, those that fail their CRC_32 too (a
// fuzzer rarely finds a valid one); the input itself is read as a PAT
// section as well. No input may read out of bounds; every section handed on
// is whole and within the 1024 bytes of PSI, and goes to the handler that
// its CRC_32 says.

#include "host/receiver/Crc32.h"
#include "host/receiver/SectionAssembler.h"
#include "host/receiver/StreamSurvey.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

void checkSection(const std::vector<std::uint8_t>& section, bool crcChecks)
{
    if (section.size() < 3 || section.size() > 1024)
        std::abort();
    const std::size_t section_length = static_cast<std::size_t>((section[1] & 0x0F) << 8 | section[2]);
    if (section.size() != 3 + section_length)
        std::abort();
    const bool syntax = (section[1] & 0x80) != 0;
    if (crcChecks != (!syntax || (section.size() >= 7 && crc32Mpeg(section.data(), section.size()) == 0)))
        std::abort();
    std::vector<ProgramEntry> programs;
    if (parsePat(section, programs)) {
        for (const ProgramEntry& p : programs)
            if (p.program_number <= 0 || p.program_number > 0xFFFF || p.program_map_PID < 0 ||
                p.program_map_PID > 0x1FFF)
                std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::map<int, std::unique_ptr<SectionAssembler>> assemblers;
    for (std::size_t at = 0; at + kTsPacketSize <= size; at += kTsPacketSize) {
        TsPacket packet;
        std::memcpy(packet.bytes.data(), data + at, kTsPacketSize);
        if (!parseTsPacket(packet))
            continue;
        if (packet.PID < 0 || packet.PID >= kTsPidCount || packet.payloadOffset + packet.payloadSize > kTsPacketSize)
            std::abort();
        std::unique_ptr<SectionAssembler>& assembler = assemblers[packet.PID];
        if (!assembler)
            assembler = std::make_unique<SectionAssembler>(
                [](const std::vector<std::uint8_t>& section) { checkSection(section, true); },
                [](const std::vector<std::uint8_t>& section) { checkSection(section, false); });
        assembler->feed(packet);
    }

    std::vector<ProgramEntry> programs;
    parsePat(std::vector<std::uint8_t>(data, data + size), programs);
    return 0;
}
